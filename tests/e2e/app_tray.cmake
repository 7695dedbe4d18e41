# The real program with its tray under a private Xvfb, tray host and bus.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
lumeko_test(app_tray_program_test LABEL e2e TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_tray_program_test.cpp
  LIBS lumeko_tray_test_support X11::X11 X11::Xtst)
if(TARGET app_tray_program_test)
  lumeko_unreached_program(app_tray_program_test)
  # A copy of the program that tells each frame on stdout, for the test of a
  # hidden window's wakes (a hidden window shows nothing the X server sees);
  # with the unreached copy's endpoint.
  get_target_property(frame_trace_sources lumeko SOURCES)
  get_target_property(frame_trace_libraries lumeko LINK_LIBRARIES)
  add_executable(lumeko_frame_trace_program ${frame_trace_sources})
  add_dependencies(lumeko_frame_trace_program lumeko_unreached_e2e_program)
  target_include_directories(lumeko_frame_trace_program PRIVATE
    ${CMAKE_BINARY_DIR}/e2e-unreached-endpoint $<TARGET_PROPERTY:lumeko,INCLUDE_DIRECTORIES>)
  target_compile_definitions(lumeko_frame_trace_program PRIVATE LUMEKO_FRAME_TRACE)
  target_link_libraries(lumeko_frame_trace_program PRIVATE ${frame_trace_libraries})
  # Named like the program, whose name its windows' class carries.
  set_target_properties(lumeko_frame_trace_program PROPERTIES OUTPUT_NAME lumeko
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/frame-trace)
  add_dependencies(app_tray_program_test lumeko_frame_trace_program)
  target_compile_definitions(app_tray_program_test PRIVATE
    LUMEKO_FRAME_TRACE_PROGRAM="$<TARGET_FILE:lumeko_frame_trace_program>"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
