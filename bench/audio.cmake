# The call audio engine's real-time paths; run by hand: build/bench/audio_bench
add_executable(audio_bench ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
target_link_libraries(audio_bench PRIVATE lumeko_audio PkgConfig::SPEEXDSP benchmark::benchmark)
