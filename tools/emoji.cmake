# The emoji and sticker catalogue is made at build time from Debian's freely
# licensed sources (packages unicode-data, unicode-cldr-core,
# golang-github-yuin-goldmark-emoji-dev for the short names and
# fonts-noto-color-emoji) and linked into lumeko_emoji (src/emoji.cmake).
add_executable(lumeko-emoji-gen
  ${CMAKE_CURRENT_LIST_DIR}/emoji_gen/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_gen/font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_gen/packs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_gen/raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_gen/sources.cpp)
target_link_libraries(lumeko-emoji-gen PRIVATE Freetype::Freetype PNG::PNG PkgConfig::WEBP Threads::Threads)
# A build tool, not part of the program: always optimised and never instrumented,
# so the sanitizer build spends seconds, not minutes, drawing the packs.
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options lumeko-emoji-gen ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_target_properties(lumeko-emoji-gen PROPERTIES ${property} "${options}")
  endif()
endforeach()
target_compile_options(lumeko-emoji-gen PRIVATE -O2)

# Keep in step with src/emoji.cmake, which links these files in.
set(LUMEKO_EMOJI_DATA_DIR ${CMAKE_BINARY_DIR}/data/emoji)
set(lumeko_emoji_short_names
  /usr/share/gocode/src/github.com/yuin/goldmark-emoji/definition/github.go)
set(lumeko_emoji_inputs
  /usr/share/unicode/emoji/emoji-test.txt
  /usr/share/unicode/cldr/common/annotations/ru.xml
  /usr/share/unicode/cldr/common/annotationsDerived/ru.xml
  ${lumeko_emoji_short_names}
  /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
set(lumeko_emoji_outputs
  ${LUMEKO_EMOJI_DATA_DIR}/emoji_catalog.tsv
  ${LUMEKO_EMOJI_DATA_DIR}/emoji_names.tsv
  ${LUMEKO_EMOJI_DATA_DIR}/emoji_sets.tsv
  ${LUMEKO_EMOJI_DATA_DIR}/stickers.bin
  ${LUMEKO_EMOJI_DATA_DIR}/emoji_atlas.png)
add_custom_command(
  OUTPUT ${lumeko_emoji_outputs}
  COMMAND lumeko-emoji-gen
    --emoji-test /usr/share/unicode/emoji/emoji-test.txt
    --annotations /usr/share/unicode/cldr/common/annotations/ru.xml
    --annotations /usr/share/unicode/cldr/common/annotationsDerived/ru.xml
    --short-names ${lumeko_emoji_short_names}
    --font /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf
    --out ${LUMEKO_EMOJI_DATA_DIR}
  DEPENDS lumeko-emoji-gen ${lumeko_emoji_inputs}
  COMMENT "Generating the emoji and sticker catalogue"
  VERBATIM)
add_custom_target(lumeko_emoji_data DEPENDS ${lumeko_emoji_outputs})
