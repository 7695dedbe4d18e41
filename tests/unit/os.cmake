lumeko_test(os_data_dir_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_data_dir_test.cpp
  LIBS lumeko_os)
lumeko_test(os_processes_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_processes_test.cpp
  LIBS lumeko_os)
lumeko_test(os_exe_icon_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_exe_icon_test.cpp
  LIBS lumeko_os)
