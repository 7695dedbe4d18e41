# The monitors from XRandR on private Xvfb displays.
lumeko_test(os_gui_monitors_test LABEL e2e TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_gui_monitors_test.cpp
  LIBS lumeko_os_gui lumeko_desktop)
