lumeko_test(tray_raster_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_raster_test.cpp
  LIBS lumeko_tray)
lumeko_test(tray_logic_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_logic_test.cpp
  LIBS lumeko_tray)
lumeko_test(tray_overlay_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_overlay_test.cpp
  LIBS lumeko_tray lumeko_tray_test_support)
