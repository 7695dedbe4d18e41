lumeko_test(kit_emoji_paint_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_emoji_paint_test.cpp
  LIBS lumeko_gui_harness lumeko_kit lumeko_gui lumeko_os)
