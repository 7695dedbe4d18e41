lumeko_test(updater_release_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_release_test.cpp
  LIBS lumeko_updater PkgConfig::SODIUM)
lumeko_test(updater_state_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_state_test.cpp
  LIBS lumeko_updater)
lumeko_test(updater_download_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_download_test.cpp
  LIBS lumeko_updater asio_headers PkgConfig::SODIUM)
lumeko_test(updater_install_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_install_test.cpp
  LIBS lumeko_updater PkgConfig::SODIUM)
