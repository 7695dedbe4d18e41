# The settings window's audio sections in the real program on SDL's
# file-backed audio driver: the desktop's program copy and port
# (desktop.cmake), so its cases never run beside the desktop's.
if(TARGET lumeko-test-server)
  lumeko_test(settings_audio_e2e_test LABEL e2e TIMEOUT 240 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_audio_e2e_test.cpp
    LIBS lumeko_session lumeko_net)
endif()
if(TARGET settings_audio_e2e_test)
  lumeko_e2e_use(settings_audio_e2e_test desktop 1)
endif()
