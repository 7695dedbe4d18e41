lumeko_test(audio_call_test LABEL integration TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_call_test.cpp
  LIBS lumeko_audio lumeko_session lumeko_net)
target_compile_definitions(audio_call_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(audio_call_test lumeko-test-server)
