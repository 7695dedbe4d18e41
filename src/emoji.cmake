# The emoji and sticker catalogue with its embedded tables, pictures and atlas,
# the sprite texture cache, the catalogue painters and inline emoji in text.
add_library(lumeko_emoji STATIC
  ${CMAKE_CURRENT_LIST_DIR}/emoji.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emoji_text.cpp)
target_link_libraries(lumeko_emoji
  PUBLIC lumeko_gui lumeko_ui lumeko_records lumeko_os
  PRIVATE PkgConfig::WEBP PNG::PNG Threads::Threads)
# Generated at build time by tools/emoji.cmake into this folder.
set(lumeko_emoji_data ${CMAKE_BINARY_DIR}/data/emoji)
add_dependencies(lumeko_emoji lumeko_emoji_data)
lumeko_embed(lumeko_emoji lumeko_emoji_catalog ${lumeko_emoji_data}/emoji_catalog.tsv)
lumeko_embed(lumeko_emoji lumeko_emoji_names ${lumeko_emoji_data}/emoji_names.tsv)
lumeko_embed(lumeko_emoji lumeko_emoji_sets ${lumeko_emoji_data}/emoji_sets.tsv)
lumeko_embed(lumeko_emoji lumeko_stickers ${lumeko_emoji_data}/stickers.bin)
lumeko_embed(lumeko_emoji lumeko_emoji_atlas ${lumeko_emoji_data}/emoji_atlas.png)
