# The main window's frame: maximised state and focus for the program's own
# title bar, the start of a window-manager move from the drag area, and the
# image-paste watcher.
target_sources(lumeko_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/paste_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp)
target_link_libraries(lumeko_os PRIVATE SDL2::SDL2 X11::X11)
