# The real program signed in against a local test server on a loopback port of
# this build (its own copy of the program and its own port, so that it runs
# beside the shell's), with the test tray host, notification service and
# headless further clients. Its cases share the port: they run one at a time.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  # Each program signs the same end-to-end copy of the program in on its one port.
  lumeko_test(desktop_e2e_test LABEL e2e TIMEOUT 300 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_e2e_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_audio lumeko_session lumeko_net X11::X11)
  lumeko_test(desktop_home_e2e_test LABEL e2e TIMEOUT 300 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_home_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_fox lumeko_session lumeko_net X11::X11)
endif()
if(TARGET desktop_e2e_test)
  lumeko_e2e_program(desktop 1)
  lumeko_e2e_use(desktop_e2e_test desktop 1)
  lumeko_e2e_use(desktop_home_e2e_test desktop 1)
  add_dependencies(desktop_home_e2e_test lumeko_test_game_stub)
  target_compile_definitions(desktop_home_e2e_test PRIVATE
    LUMEKO_GAME_STUB="$<TARGET_FILE:lumeko_test_game_stub>")
endif()
