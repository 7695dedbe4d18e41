# The real program watching a headless presenter's screen share through a
# local test server on a loopback port of this build.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko-test-server)
  lumeko_test(desktop_share_e2e_test LABEL e2e TIMEOUT 280
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_share_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_media lumeko_session lumeko_net)
endif()
if(TARGET desktop_share_e2e_test)
  lumeko_e2e_program(share 8)
  lumeko_link_ffmpeg(lumeko_share_e2e_program)
  lumeko_e2e_use(desktop_share_e2e_test share 8)
endif()
