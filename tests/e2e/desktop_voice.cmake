# A voice message between two copies of the real program through the test
# server, recorded and played on SDL's file-backed audio (their own program
# build and port).
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_voice_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_voice_e2e_test.cpp
    LIBS lumeko_tray_test_support)
endif()
if(TARGET desktop_voice_e2e_test)
  lumeko_e2e_program(voice 7)
  lumeko_e2e_use(desktop_voice_e2e_test voice 7)
endif()
