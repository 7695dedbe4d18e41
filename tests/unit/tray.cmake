lumeko_test(overlay_preview_raster_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_preview_raster_test.cpp
  LIBS lumeko_tray)
lumeko_test(tray_logic_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_logic_test.cpp
  LIBS lumeko_tray)
lumeko_test(overlay_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
  LIBS lumeko_tray lumeko_tray_test_support)
