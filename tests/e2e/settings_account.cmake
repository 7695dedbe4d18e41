# The account section of the settings window in the real program against a
# local test server: its own program build and port, so that it runs beside
# the other end-to-end tests.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(settings_account_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_account_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_session lumeko_net X11::X11 OpenSSL::Crypto)
endif()
if(TARGET settings_account_e2e_test)
  lumeko_e2e_program(account 10)
  lumeko_e2e_use(settings_account_e2e_test account 10)
endif()
