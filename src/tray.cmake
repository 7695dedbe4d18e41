# Tray icon and popup, the voice overlay and the CPU rasteriser behind both.
add_library(lumeko_tray STATIC
  ${CMAKE_CURRENT_LIST_DIR}/preview_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray/platform/popup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay/layered.cpp)
target_link_libraries(lumeko_tray PUBLIC lumeko_gui lumeko_ui lumeko_records lumeko_os)
