# The fragment work of the idle sign-in screen in the headless harness; run by
# hand: build/bench/signin_overdraw_bench [--breakdown]
if(TARGET lumeko_gui_harness)
  add_executable(signin_overdraw_bench ${CMAKE_CURRENT_LIST_DIR}/signin_overdraw_bench.cpp)
  target_link_libraries(signin_overdraw_bench PRIVATE lumeko_gui_harness lumeko_shell
    benchmark::benchmark)
endif()
