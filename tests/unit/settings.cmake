lumeko_test(settings_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  LIBS lumeko_settings)
