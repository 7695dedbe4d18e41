# The message list's frame cost; run by hand: build/bench/desktop_conversation_messages_bench
add_executable(desktop_conversation_messages_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_messages_bench.cpp)
target_link_libraries(desktop_conversation_messages_bench PRIVATE lumeko_desktop benchmark::benchmark GTest::gtest)
