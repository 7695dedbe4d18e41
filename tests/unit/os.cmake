lumeko_test(os_data_dir_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_data_dir_test.cpp
  LIBS lumeko_os)
