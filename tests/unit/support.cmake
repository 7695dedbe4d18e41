lumeko_test(support_child_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_child_test.cpp)
if(TARGET support_child_test)
  add_dependencies(support_child_test lumeko_test_child_helper)
  target_compile_definitions(support_child_test PRIVATE
    LUMEKO_CHILD_HELPER="$<TARGET_FILE:lumeko_test_child_helper>")
endif()
# The end-to-end tools (made with the end-to-end tests' fragments, read before this one).
if(TARGET lumeko_test_e2e)
  lumeko_test(support_e2e_test LABEL gui TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_e2e_test.cpp
    LIBS lumeko_test_e2e X11::X11)
endif()
