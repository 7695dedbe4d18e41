# Attachments between two copies of the real program through the test
# server, with the real file dialogs (their own program build and port).
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_transfer_e2e_test LABEL e2e TIMEOUT 280 LOCK transfer_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_transfer_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_profile lumeko_test_xdnd X11::X11)
endif()
if(TARGET desktop_transfer_e2e_test)
  lumeko_e2e_program(transfer 5)
  lumeko_e2e_use(desktop_transfer_e2e_test transfer 5)
endif()
