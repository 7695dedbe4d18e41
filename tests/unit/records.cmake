lumeko_test(records_json_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_json_test.cpp
  LIBS lumeko_records)
lumeko_test(records_theme_sound_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_theme_sound_test.cpp
  LIBS lumeko_records)
