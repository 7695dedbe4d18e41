# Picture import costs; run by hand: build/main/bench/profile_bench
add_executable(profile_bench ${CMAKE_CURRENT_LIST_DIR}/profile_bench.cpp)
target_link_libraries(profile_bench PRIVATE lumeko_profile PkgConfig::WEBP GIF::GIF PNG::PNG ZLIB::ZLIB
  benchmark::benchmark)
