# The file-dialog worker through the real zenity on a display of its own.
lumeko_test(desktop_workers_e2e_test LABEL e2e TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_workers_e2e_test.cpp
  LIBS lumeko_desktop X11::X11)
