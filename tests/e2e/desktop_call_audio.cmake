# Two copies of the real program in a call through a local test server, on
# SDL's file-backed audio driver (their own program build and port, so that
# they run beside the other end-to-end tests).
if(TARGET lumeko-test-server)
  lumeko_test(desktop_call_audio_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_call_audio_e2e_test.cpp)
endif()
if(TARGET desktop_call_audio_e2e_test)
  lumeko_e2e_program(call_audio 12)
  lumeko_e2e_use(desktop_call_audio_e2e_test call_audio 12)
endif()
