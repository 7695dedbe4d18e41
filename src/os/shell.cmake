# The main window's frame: maximised state and focus for the program's own
# title bar.
target_sources(lumeko_os PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp)
target_link_libraries(lumeko_os PRIVATE SDL2::SDL2)
