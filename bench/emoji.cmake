# Catalogue start-up and lookups; run by hand: build/main/bench/emoji_bench
add_executable(emoji_bench ${CMAKE_CURRENT_LIST_DIR}/emoji_bench.cpp)
target_link_libraries(emoji_bench PRIVATE lumeko_kit benchmark::benchmark)
