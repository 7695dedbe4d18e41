# One click acts: the signed-in copy of the program (made in desktop.cmake,
# with the test server's endpoint of this build) quits on one click of its
# close button. It shares that copy's port, so it never runs beside it.
if(TARGET lumeko-test-server)
  lumeko_test(app_click_e2e_test LABEL e2e TIMEOUT 180 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_click_e2e_test.cpp
    LIBS)
endif()
if(TARGET app_click_e2e_test)
  lumeko_e2e_use(app_click_e2e_test desktop 1)
endif()
