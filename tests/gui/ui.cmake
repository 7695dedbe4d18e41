lumeko_test(ui_page_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_page_test.cpp
  LIBS lumeko_gui_harness lumeko_ui)
