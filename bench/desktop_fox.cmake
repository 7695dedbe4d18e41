# Fox mascot costs; run by hand: build/bench/desktop_fox_bench
add_executable(desktop_fox_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_fox_bench.cpp)
target_link_libraries(desktop_fox_bench PRIVATE lumeko_fox imgui benchmark::benchmark)
