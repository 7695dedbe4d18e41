lumeko_test(shell_screen_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_screen_test.cpp
  LIBS lumeko_gui_harness lumeko_shell)
lumeko_test(shell_updates_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_updates_test.cpp
  LIBS lumeko_gui_harness lumeko_shell)
lumeko_test(modal_stack_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modal_stack_test.cpp
  LIBS lumeko_gui_harness lumeko_shell lumeko_settings)
