# The real program watching a screen share: its own CPU and memory at 480p30
# and 720p60. Run by hand: build/bench/desktop_share_watch_bench
if(TARGET lumeko_share_e2e_program AND TARGET lumeko-test-server)
  if(NOT TARGET lumeko_tray_test_support)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
  endif()
  add_executable(desktop_share_watch_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_share_watch_bench.cpp)
  target_link_libraries(desktop_share_watch_bench PRIVATE lumeko_tray_test_support lumeko_media
    lumeko_session lumeko_net GTest::gtest)
  lumeko_e2e_use(desktop_share_watch_bench share 8)
endif()
