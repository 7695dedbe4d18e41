# Two copies of the real program meeting on the friends page through a local
# test server (their own program build and port, so that they run beside the
# other end-to-end tests).
if(TARGET lumeko-test-server)
  lumeko_test(desktop_friends_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_friends_e2e_test.cpp)
endif()
if(TARGET desktop_friends_e2e_test)
  lumeko_e2e_program(friends 11)
  lumeko_e2e_use(desktop_friends_e2e_test friends 11)
endif()
