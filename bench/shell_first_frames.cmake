# The first frames of the sign-in screen and the rules page in the headless
# harness; run by hand: build/bench/shell_first_frames_bench
if(TARGET lumeko_gui_harness)
  add_executable(shell_first_frames_bench ${CMAKE_CURRENT_LIST_DIR}/shell_first_frames_bench.cpp)
  target_link_libraries(shell_first_frames_bench PRIVATE lumeko_gui_harness lumeko_shell
    benchmark::benchmark)
endif()
