# Screen sharing through the loopback test server; run by hand: build/bench/desktop_share_bench
if(TARGET lumeko-test-server)
  add_executable(desktop_share_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_share_bench.cpp)
  target_link_libraries(desktop_share_bench PRIVATE lumeko_desktop lumeko_media lumeko_session
    lumeko_net lumeko_test_child GTest::gtest benchmark::benchmark)
  target_compile_definitions(desktop_share_bench PRIVATE
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
  add_dependencies(desktop_share_bench lumeko-test-server)
endif()
