if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
lumeko_test(shell_window_test LABEL e2e TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_window_test.cpp
  LIBS lumeko_tray_test_support lumeko_shell lumeko_net X11::X11)
if(TARGET shell_window_test)
  lumeko_unreached_program(shell_window_test)
  target_compile_definitions(shell_window_test PRIVATE
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  if(TARGET wizard)
    add_dependencies(shell_window_test wizard)
    target_compile_definitions(shell_window_test PRIVATE WIZARD_PROGRAM="$<TARGET_FILE:wizard>")
  endif()
endif()

# A copy of the program that signs in against a local test server on a
# loopback port of this build, whose key a build step makes in the build folder.
if(TARGET shell_window_test AND TARGET lumeko-test-server)
  lumeko_e2e_port(lumeko_e2e_port 0)
  add_executable(shell_e2e_keys ${CMAKE_CURRENT_LIST_DIR}/shell_e2e_keys.cpp)
  target_link_libraries(shell_e2e_keys PRIVATE PkgConfig::SODIUM)
  set(lumeko_e2e_state ${CMAKE_BINARY_DIR}/e2e-server)
  set(lumeko_e2e_header ${CMAKE_BINARY_DIR}/e2e-endpoint/lumeko_build/endpoint.h)
  add_custom_command(OUTPUT ${lumeko_e2e_header}
    COMMAND shell_e2e_keys ${lumeko_e2e_state} ${lumeko_e2e_header} ${lumeko_e2e_port}
    DEPENDS shell_e2e_keys)
  # The same sources and libraries as the program itself.
  get_target_property(lumeko_program_sources lumeko SOURCES)
  get_target_property(lumeko_program_libraries lumeko LINK_LIBRARIES)
  add_executable(lumeko_e2e_program ${lumeko_program_sources} ${lumeko_e2e_header})
  target_include_directories(lumeko_e2e_program PRIVATE ${CMAKE_BINARY_DIR}/e2e-endpoint)
  target_link_libraries(lumeko_e2e_program PRIVATE ${lumeko_program_libraries})
  add_dependencies(shell_window_test lumeko_e2e_program lumeko-test-server)
  target_compile_definitions(shell_window_test PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${lumeko_e2e_state}"
    LUMEKO_E2E_PORT="${lumeko_e2e_port}")
endif()
