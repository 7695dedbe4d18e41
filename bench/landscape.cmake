# Layer build and frame costs of the landscapes; run by hand: build/main/bench/landscape_bench
add_executable(landscape_bench ${CMAKE_CURRENT_LIST_DIR}/landscape_bench.cpp)
target_link_libraries(landscape_bench PRIVATE lumeko_landscape benchmark::benchmark)
if(TARGET lumeko_gui_harness)
  target_link_libraries(landscape_bench PRIVATE lumeko_gui_harness)
  target_compile_definitions(landscape_bench PRIVATE LUMEKO_BENCH_GL)
endif()
