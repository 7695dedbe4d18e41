lumeko_test(gui_occlusion_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_occlusion_test.cpp
  LIBS lumeko_gui_harness lumeko_gui)
