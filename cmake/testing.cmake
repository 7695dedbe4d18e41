include(GoogleTest)

# lumeko_test(<name> LABEL <unit|vectors|interop|integration|gui|e2e>
#             SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LOCK <resource>])
# One GoogleTest program; every case becomes its own ctest entry. GUI and
# end-to-end programs are left out of the sanitizer build. Cases of programs
# naming the same LOCK (a fixed port, say) never run at the same time.
function(lumeko_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(LUMEKO_SANITIZE AND NOT T_LABEL MATCHES "^(unit|vectors|integration)$")
    return()
  endif()
  if(NOT LUMEKO_GUI_TESTS AND T_LABEL MATCHES "^(gui|e2e)$")
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  # Every test program may start child processes through tests/support/child.h.
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumeko_test_child GTest::gmock GTest::gtest_main)
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${lock}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# lumeko_missing_vectors_test(<program>): the vector test program, run with a
# vectors folder that does not exist, fails with one message naming the folder
# (not with parse errors or an empty, green run).
function(lumeko_missing_vectors_test program)
  if(NOT TARGET ${program})
    return()
  endif()
  set(missing ${CMAKE_BINARY_DIR}/no-such-vectors)
  add_test(NAME ${program}.MissingVectorsFolderIsNamed COMMAND ${program})
  set_tests_properties(${program}.MissingVectorsFolderIsNamed PROPERTIES
    LABELS vectors
    ENVIRONMENT LUMEKO_VECTORS_DIR=${missing}
    PASS_REGULAR_EXPRESSION "the public test vectors are missing: no folder ${missing} "
    FAIL_REGULAR_EXPRESSION "unexpected end of input|never instantiated|PASSED  \\] [1-9]")
endfunction()

# lumeko_e2e_port(<var> <index>): a loopback port for the end-to-end programs
# that sign in against a local test server on a port built into them. It comes
# from the build folder's path, so that two checkouts testing on one machine at
# the same time do not meet on it; each index (0, 1) of one build has its own.
function(lumeko_e2e_port var index)
  string(MD5 hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 4 hex)
  math(EXPR port "20000 + (0x${hex} % 10000) * 2 + ${index}")
  set(${var} ${port} PARENT_SCOPE)
endfunction()
