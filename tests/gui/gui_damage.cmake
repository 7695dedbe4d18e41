lumeko_test(gui_damage_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_damage_test.cpp
  LIBS lumeko_gui_harness lumeko_gui)
