lumeko_test(settings_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  LIBS lumeko_settings)
lumeko_test(settings_account_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_account_test.cpp
  LIBS lumeko_settings)
lumeko_test(settings_audio_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_audio_test.cpp
  LIBS lumeko_settings lumeko_audio)
