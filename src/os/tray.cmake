# The X11 and D-Bus side of the tray, the popup and the overlay.
target_sources(lumeko_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/x11_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layered_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_tray.cpp)
target_link_libraries(lumeko_os PUBLIC X11::X11 X11::Xext PkgConfig::DBUS)
