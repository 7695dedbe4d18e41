foreach(test audio_capture_test audio_codec_test audio_engine_test audio_mixer_test
             audio_note_test audio_sounds_test)
  lumeko_test(${test} LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp
    LIBS lumeko_audio)
endforeach()
lumeko_test(session_playout_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_playout_test.cpp
  LIBS lumeko_session)
