# The sidebar's frame with 10 and 1,000 rooms; run by hand: bench/desktop_sidebar_bench
add_executable(desktop_sidebar_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_sidebar_bench.cpp)
target_link_libraries(desktop_sidebar_bench PRIVATE lumeko_desktop imgui benchmark::benchmark
  GTest::gtest)
