lumeko_test(gui_text_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_text_test.cpp
  LIBS lumeko_gui_harness lumeko_gui lumeko_os)
