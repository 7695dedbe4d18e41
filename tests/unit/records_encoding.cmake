lumeko_test(records_encoding_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_encoding_test.cpp
  LIBS lumeko_records)
