lumeko_test(shell_login_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_login_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_frame_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_title_bar_test.cpp
  LIBS lumeko_shell)
lumeko_test(rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp
  LIBS lumeko_rules PkgConfig::SODIUM)
lumeko_test(shell_saved_signin_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_saved_signin_test.cpp
  LIBS lumeko_shell)
lumeko_test(os_gui_paste_watch_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_gui_paste_watch_test.cpp
  LIBS lumeko_os_gui)
