foreach(name json theme_sound games server settings text)
  lumeko_test(records_${name}_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_${name}_test.cpp
    LIBS lumeko_records)
endforeach()
lumeko_test(profile_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS lumeko_profile)
foreach(name image_import animated_import media)
  lumeko_test(profile_${name}_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_${name}_test.cpp
    LIBS lumeko_profile PkgConfig::WEBP PkgConfig::TURBOJPEG GIF::GIF PNG::PNG ZLIB::ZLIB)
endforeach()
