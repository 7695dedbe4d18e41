lumeko_test(tray_raster_gl_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_raster_gl_test.cpp
  LIBS lumeko_gui_harness lumeko_tray lumeko_ui)
lumeko_test(tray_overlay_page_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_overlay_page_test.cpp
  LIBS lumeko_gui_harness lumeko_tray)
