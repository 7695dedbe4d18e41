# Fuzz targets: one entry point (LLVMFuzzerTestOneInput) per parser, in
# <name>_fuzz.cpp, each with its seed corpus in corpus/<name>/.
#
# Every build replays every corpus file through its target's entry point as a
# test (fuzz.<name>.corpus, program <name>_fuzz_replay), so an input that once
# crashed a target and was added to its corpus stays fixed. With
# -DLUMEKO_FUZZ=ON and clang, the targets are also built as libFuzzer programs
# (<name>_fuzz, all of them through the target lumeko_fuzzers) for scripts/fuzz.
set(lumeko_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(lumeko_fuzz_targets
  "records=lumeko_records"
  "net_wire=lumeko_net"
  "net_voice_items=lumeko_net"
  "e2e_age=lumeko_e2e"
  "e2e_seal=lumeko_e2e PkgConfig::SODIUM"
  "kit_theme_file=lumeko_kit"
  "emoji_tables=lumeko_emoji"
  "session_dispatch=lumeko_session"
  "overlay_raster=lumeko_overlay"
  "profile_image=lumeko_media lumeko_profile"
  "profile_animated=lumeko_profile"
  "kit_profile_media=lumeko_kit lumeko_profile"
  "desktop_conversation_thumbnail=lumeko_desktop"
  "session_voice=lumeko_audio lumeko_session"
  "media_share_stream=lumeko_media"
  "updater_release=lumeko_updater lumeko_records"
  "updater_files=lumeko_updater"
  "os_proc=lumeko_os")

if(LUMEKO_FUZZ)
  add_custom_target(lumeko_fuzzers)
endif()
foreach(entry IN LISTS lumeko_fuzz_targets)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 libs)
  separate_arguments(libs)
  set(source ${lumeko_fuzz_dir}/${name}_fuzz.cpp)
  add_executable(${name}_fuzz_replay ${source} ${lumeko_fuzz_dir}/replay_main.cpp)
  target_link_libraries(${name}_fuzz_replay PRIVATE ${libs})
  add_test(NAME fuzz.${name}.corpus
    COMMAND ${name}_fuzz_replay ${lumeko_fuzz_dir}/corpus/${name})
  set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS fuzz TIMEOUT 300)
  if(LUMEKO_FUZZ)
    add_executable(${name}_fuzz ${source})
    target_link_libraries(${name}_fuzz PRIVATE ${libs})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(lumeko_fuzzers ${name}_fuzz)
  endif()
endforeach()

# Makes the seeds that must be sealed for the targets' fixed test keys.
add_executable(lumeko-fuzz-seeds ${lumeko_fuzz_dir}/seeds.cpp)
target_link_libraries(lumeko-fuzz-seeds PRIVATE lumeko_e2e PkgConfig::SODIUM)
