# The settings window in the real program: the desktop's program copy and port
# (desktop.cmake), so its cases never run beside the desktop's.
if(TARGET desktop_e2e_test)
  lumeko_test(settings_e2e_test LABEL e2e TIMEOUT 240 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_session lumeko_net lumeko_profile X11::X11)
endif()
if(TARGET settings_e2e_test)
  lumeko_e2e_use(settings_e2e_test desktop 1)
endif()
