# The real program signed in against a local test server on a loopback port of
# this build (its own copy of the program and its own port, so that it runs
# beside the shell's), with the test
# tray host, notification service and a headless second client.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_e2e_test LABEL e2e TIMEOUT 240 LOCK lumeko_desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_session lumeko_net X11::X11)
endif()
if(TARGET desktop_e2e_test)
  lumeko_e2e_port(lumeko_desktop_e2e_port 1)
  add_executable(desktop_e2e_keys ${CMAKE_CURRENT_LIST_DIR}/shell_e2e_keys.cpp)
  target_link_libraries(desktop_e2e_keys PRIVATE PkgConfig::SODIUM)
  set(lumeko_desktop_e2e_state ${CMAKE_BINARY_DIR}/e2e-desktop-server)
  set(lumeko_desktop_e2e_header ${CMAKE_BINARY_DIR}/e2e-desktop-endpoint/lumeko_build/endpoint.h)
  add_custom_command(OUTPUT ${lumeko_desktop_e2e_header}
    COMMAND desktop_e2e_keys ${lumeko_desktop_e2e_state} ${lumeko_desktop_e2e_header} ${lumeko_desktop_e2e_port}
    DEPENDS desktop_e2e_keys)
  get_target_property(lumeko_program_sources lumeko SOURCES)
  get_target_property(lumeko_program_libraries lumeko LINK_LIBRARIES)
  add_executable(lumeko_desktop_e2e_program ${lumeko_program_sources} ${lumeko_desktop_e2e_header})
  target_include_directories(lumeko_desktop_e2e_program PRIVATE ${CMAKE_BINARY_DIR}/e2e-desktop-endpoint)
  target_link_libraries(lumeko_desktop_e2e_program PRIVATE ${lumeko_program_libraries})
  add_dependencies(desktop_e2e_test lumeko_desktop_e2e_program lumeko-test-server)
  target_compile_definitions(desktop_e2e_test PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_desktop_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${lumeko_desktop_e2e_state}"
    LUMEKO_E2E_PORT="${lumeko_desktop_e2e_port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
