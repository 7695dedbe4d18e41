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
  lumeko_e2e_program(chat 3)
  lumeko_e2e_use(desktop_chat_e2e_test chat 3)
endif()
