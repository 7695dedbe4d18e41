# UI kit costs; run by hand: build/main/bench/kit_bench
add_executable(kit_bench ${CMAKE_CURRENT_LIST_DIR}/kit_bench.cpp)
target_link_libraries(kit_bench PRIVATE lumeko_kit benchmark::benchmark)
if(TARGET lumeko_gui_harness)
  target_link_libraries(kit_bench PRIVATE lumeko_gui_harness)
  target_compile_definitions(kit_bench PRIVATE LUMEKO_BENCH_GL)
endif()
