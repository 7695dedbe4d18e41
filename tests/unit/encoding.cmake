lumeko_test(encoding_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoding_test.cpp
  LIBS lumeko_records)
