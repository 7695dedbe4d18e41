lumeko_test(media_ffmpeg_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_ffmpeg_test.cpp
  LIBS lumeko_media)
lumeko_test(media_screen_share_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_screen_share_test.cpp
  LIBS lumeko_media)
lumeko_test(media_share_session_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_share_session_test.cpp
  LIBS lumeko_media lumeko_net asio_headers)
lumeko_test(media_transfer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_transfer_test.cpp
  LIBS lumeko_media lumeko_net asio_headers PkgConfig::WEBP PkgConfig::TURBOJPEG GIF::GIF PNG::PNG
    ZLIB::ZLIB)
lumeko_test(profile_attachments_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_attachments_test.cpp
  LIBS lumeko_profile PkgConfig::WEBP PkgConfig::TURBOJPEG GIF::GIF PNG::PNG ZLIB::ZLIB)
