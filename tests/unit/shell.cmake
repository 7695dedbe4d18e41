lumeko_test(shell_login_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_login_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_frame_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_window_test.cpp
  LIBS lumeko_shell)
lumeko_test(shell_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_rules_test.cpp
  LIBS lumeko_rules PkgConfig::SODIUM)
lumeko_test(shell_store_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_store_test.cpp
  LIBS lumeko_shell)
lumeko_test(shell_paste_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_paste_test.cpp
  LIBS lumeko_os)
