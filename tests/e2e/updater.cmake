# The updater end to end: a copy of the program built against a local test
# server on a loopback port of this build and that server's update key (both made by a build step
# in the build folder), installed in a temporary folder, updating itself with
# a fake installer the server offers.
if(TARGET lumeko AND TARGET lumeko-test-server AND LUMEKO_GUI_TESTS AND NOT LUMEKO_SANITIZE)
  if(NOT TARGET lumeko_tray_test_support)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
  endif()
  lumeko_e2e_port(updater_e2e_port 2)
  add_executable(updater_e2e_keys ${CMAKE_CURRENT_LIST_DIR}/updater_e2e_keys.cpp)
  target_link_libraries(updater_e2e_keys PRIVATE PkgConfig::SODIUM)
  add_executable(updater_fake_installer ${CMAKE_CURRENT_LIST_DIR}/updater_fake_installer.cpp)
  set(updater_e2e_state ${CMAKE_BINARY_DIR}/updater-e2e-server)
  set(updater_e2e_headers ${CMAKE_BINARY_DIR}/updater-e2e-build)
  add_custom_command(
    OUTPUT ${updater_e2e_headers}/lumeko_build/endpoint.h
           ${updater_e2e_headers}/lumeko_build/update_key.h
    COMMAND updater_e2e_keys ${updater_e2e_state} ${updater_e2e_headers} ${updater_e2e_port}
    DEPENDS updater_e2e_keys)
  # The program's own sources and libraries, with these two headers.
  get_target_property(updater_program_sources lumeko SOURCES)
  get_target_property(updater_program_libraries lumeko LINK_LIBRARIES)
  list(REMOVE_ITEM updater_program_libraries lumeko_update_key)
  add_executable(lumeko_updater_e2e_program ${updater_program_sources}
    ${updater_e2e_headers}/lumeko_build/endpoint.h
    ${updater_e2e_headers}/lumeko_build/update_key.h)
  target_include_directories(lumeko_updater_e2e_program PRIVATE ${updater_e2e_headers})
  target_link_libraries(lumeko_updater_e2e_program PRIVATE ${updater_program_libraries})

  lumeko_test(updater_e2e_test LABEL e2e TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_e2e_test.cpp
    LIBS lumeko_tray_test_support)
  add_dependencies(updater_e2e_test lumeko_updater_e2e_program lumeko-test-server
    updater_fake_installer)
  target_compile_definitions(updater_e2e_test PRIVATE
    LUMEKO_UPDATER_PROGRAM="$<TARGET_FILE:lumeko_updater_e2e_program>"
    LUMEKO_FAKE_INSTALLER="$<TARGET_FILE:updater_fake_installer>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_UPDATER_E2E_STATE="${updater_e2e_state}"
    LUMEKO_E2E_PORT="${updater_e2e_port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
