# CPU frames of the tray popup and the voice overlay; run by hand: build/main/bench/tray_bench
add_executable(tray_bench ${CMAKE_CURRENT_LIST_DIR}/tray_bench.cpp)
target_link_libraries(tray_bench PRIVATE lumeko_tray benchmark::benchmark)
