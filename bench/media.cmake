add_executable(media_bench ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
target_link_libraries(media_bench PRIVATE lumeko_media lumeko_net asio_headers PkgConfig::SODIUM
  benchmark::benchmark_main)
