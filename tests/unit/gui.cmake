lumeko_test(gui_fonts_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_fonts_test.cpp
  LIBS lumeko_gui lumeko_os)
