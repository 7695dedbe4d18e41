lumeko_test(media_ffmpeg_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_ffmpeg_test.cpp
  LIBS lumeko_media)
lumeko_test(media_screen_share_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_screen_share_test.cpp
  LIBS lumeko_media)
