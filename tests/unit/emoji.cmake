lumeko_test(emoji_catalog_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/emoji_catalog_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emoji_text_test.cpp
  LIBS lumeko_emoji)
lumeko_test(kit_emoji_cache_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_emoji_cache_test.cpp
  LIBS lumeko_kit)
