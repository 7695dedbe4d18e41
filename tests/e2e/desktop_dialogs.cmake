# The real program's conversation dialogs against a local test server on a
# loopback port of this build (its own program copy and port, so that it runs
# beside the other end-to-end tests), with headless further clients.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_dialogs_e2e_test LABEL e2e TIMEOUT 300 LOCK dialogs_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_session lumeko_net X11::X11)
endif()
if(TARGET desktop_dialogs_e2e_test)
  lumeko_e2e_program(dialogs 4)
  lumeko_e2e_use(desktop_dialogs_e2e_test dialogs 4)
endif()
