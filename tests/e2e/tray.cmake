lumeko_test(tray_x11_test LABEL e2e TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_x11_test.cpp
  LIBS lumeko_tray lumeko_tray_test_support lumeko_gui_harness PkgConfig::DBUS X11::X11)
