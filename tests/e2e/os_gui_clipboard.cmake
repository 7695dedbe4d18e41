# The clipboard's picture read from an owner on a private Xvfb display.
lumeko_test(os_gui_clipboard_test LABEL e2e TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_gui_clipboard_test.cpp
  LIBS lumeko_os_gui X11::X11)
