add_executable(gui_text_bench ${CMAKE_CURRENT_LIST_DIR}/gui_text_bench.cpp)
target_link_libraries(gui_text_bench PRIVATE lumeko_ui benchmark::benchmark)
