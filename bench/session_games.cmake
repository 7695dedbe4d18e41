# One game detection pass over 500 processes; run by hand: bench/session_games_bench
add_executable(session_games_bench ${CMAKE_CURRENT_LIST_DIR}/session_games_bench.cpp)
target_link_libraries(session_games_bench PRIVATE lumeko_session benchmark::benchmark)
