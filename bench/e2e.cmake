add_executable(e2e_bench ${CMAKE_CURRENT_LIST_DIR}/e2e_bench.cpp)
target_link_libraries(e2e_bench PRIVATE lumeko_e2e benchmark::benchmark)
