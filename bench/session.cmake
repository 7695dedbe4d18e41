# Sealed chat messages through the per-frame dispatch; run by hand: build/main/bench/session_bench
add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp)
target_link_libraries(session_bench PRIVATE lumeko_session benchmark::benchmark)
