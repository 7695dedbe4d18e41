# The program's tray: the tray window beside the main window and the event
# loop's wait on the tray's input and timers.
target_sources(lumeko PRIVATE ${CMAKE_CURRENT_LIST_DIR}/app_tray.cpp)
