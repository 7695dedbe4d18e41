lumeko_test(desktop_fox_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_fox_gui_test.cpp
  LIBS lumeko_fox lumeko_gui_harness lumeko_session lumeko_os)
