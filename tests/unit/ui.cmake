lumeko_test(ui_colors_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_colors_test.cpp
  LIBS lumeko_ui)
lumeko_test(ui_style_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_style_test.cpp
  LIBS lumeko_ui lumeko_os)
