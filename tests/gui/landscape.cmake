lumeko_test(landscape_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/landscape_gui_test.cpp
  LIBS lumeko_landscape lumeko_gui_harness lumeko_gui)
