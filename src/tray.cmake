# Tray icon and popup, the voice overlay and the CPU rasteriser behind both.
add_library(lumeko_tray STATIC
  ${CMAKE_CURRENT_LIST_DIR}/preview_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray/platform/popup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray/platform/popup_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay/layered.cpp)
target_link_libraries(lumeko_tray PUBLIC lumeko_kit lumeko_ui lumeko_gui lumeko_records lumeko_os)
