# Two copies of the real program chatting through a local test server on a
# loopback port of this build (their own program build and port, so that they
# run beside the other end-to-end tests).
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_chat_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_chat_e2e_test.cpp
    LIBS lumeko_tray_test_support X11::X11)
endif()
if(TARGET desktop_chat_e2e_test)
  lumeko_e2e_port(lumeko_chat_e2e_port 3)
  add_executable(desktop_chat_e2e_keys ${CMAKE_CURRENT_LIST_DIR}/shell_e2e_keys.cpp)
  target_link_libraries(desktop_chat_e2e_keys PRIVATE PkgConfig::SODIUM)
  set(lumeko_chat_e2e_state ${CMAKE_BINARY_DIR}/e2e-chat-server)
  set(lumeko_chat_e2e_header ${CMAKE_BINARY_DIR}/e2e-chat-endpoint/lumeko_build/endpoint.h)
  add_custom_command(OUTPUT ${lumeko_chat_e2e_header}
    COMMAND desktop_chat_e2e_keys ${lumeko_chat_e2e_state} ${lumeko_chat_e2e_header} ${lumeko_chat_e2e_port}
    DEPENDS desktop_chat_e2e_keys)
  get_target_property(lumeko_program_sources lumeko SOURCES)
  get_target_property(lumeko_program_libraries lumeko LINK_LIBRARIES)
  add_executable(lumeko_chat_e2e_program ${lumeko_program_sources} ${lumeko_chat_e2e_header})
  target_include_directories(lumeko_chat_e2e_program PRIVATE ${CMAKE_BINARY_DIR}/e2e-chat-endpoint)
  target_link_libraries(lumeko_chat_e2e_program PRIVATE ${lumeko_program_libraries})
  add_dependencies(desktop_chat_e2e_test lumeko_chat_e2e_program lumeko-test-server)
  target_compile_definitions(desktop_chat_e2e_test PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_chat_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${lumeko_chat_e2e_state}"
    LUMEKO_E2E_PORT="${lumeko_chat_e2e_port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
