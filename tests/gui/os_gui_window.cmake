lumeko_test(os_gui_window_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_gui_window_test.cpp
  LIBS lumeko_gui_harness lumeko_ui lumeko_os_gui lumeko_gui lumeko_test_xdnd SDL2::SDL2 OpenGL::OpenGL)
