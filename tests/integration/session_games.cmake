add_executable(lumeko_test_game_stub ${CMAKE_CURRENT_LIST_DIR}/game_stub.cpp)
lumeko_test(session_games_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_games_test.cpp
  LIBS lumeko_session)
add_dependencies(session_games_test lumeko_test_game_stub)
target_compile_definitions(session_games_test PRIVATE
  LUMEKO_GAME_STUB="$<TARGET_FILE:lumeko_test_game_stub>")
