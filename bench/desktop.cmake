# The desktop benchmark drives the end-to-end copy of the program and reads its
# endpoint header: only where that copy is built (not in the sanitizer or fuzz
# builds, which leave the GUI tests out).
if(TARGET lumeko_desktop_e2e_program AND TARGET lumeko-test-server)
  if(NOT TARGET lumeko_tray_test_support)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
  endif()
  add_executable(desktop_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cpp)
  target_link_libraries(desktop_bench PRIVATE lumeko_shell lumeko_desktop lumeko_tray_test_support
    benchmark::benchmark GTest::gtest PkgConfig::SODIUM X11::X11)
  target_include_directories(desktop_bench PRIVATE ${CMAKE_BINARY_DIR}/e2e-desktop-endpoint)
  add_dependencies(desktop_bench lumeko_desktop_e2e_program lumeko-test-server)
  target_compile_definitions(desktop_bench PRIVATE
    LUMEKO_E2E_PROGRAM="${CMAKE_BINARY_DIR}/tests/lumeko_desktop_e2e_program"
    LUMEKO_TEST_SERVER="${CMAKE_BINARY_DIR}/tests/server/lumeko-test-server"
    LUMEKO_E2E_STATE="${CMAKE_BINARY_DIR}/e2e-desktop-server")
endif()
