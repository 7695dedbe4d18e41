lumeko_test(overlay_raster_gl_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_raster_gl_test.cpp
  LIBS lumeko_gui_harness lumeko_tray lumeko_ui)
lumeko_test(overlay_page_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_page_test.cpp
  LIBS lumeko_gui_harness lumeko_tray)
