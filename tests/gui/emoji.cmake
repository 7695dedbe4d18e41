lumeko_test(emoji_paint_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emoji_paint_test.cpp
  LIBS lumeko_gui_harness lumeko_emoji lumeko_gui lumeko_os)
