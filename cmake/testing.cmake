include(GoogleTest)

# lumeko_test(<name> LABEL <unit|vectors|interop|integration|gui|e2e>
#             SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LOCK <resource>])
# One GoogleTest program; every case becomes its own ctest entry. GUI and
# end-to-end programs are left out of the sanitizer build. Cases that share a
# resource (a built-in port) name it as LOCK, so that ctest runs them one at a
# time.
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
  # LOCK names a resource (a loopback port built into a program) that the
  # tests of programs naming it use one at a time.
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
# the same time do not meet on it; each index (0 to 15) of one build has its own.
# Index 15 is never given to a test server (see lumeko_unreached_program).
function(lumeko_e2e_port var index)
  if(index GREATER 15)
    message(FATAL_ERROR "lumeko_e2e_port: index ${index} is past the 16 ports of a build")
  endif()
  string(MD5 hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 4 hex)
  math(EXPR port "20000 + (0x${hex} % 2500) * 16 + ${index}")
  set(${var} ${port} PARENT_SCOPE)
endfunction()

# lumeko_e2e_program(<name> <index>): a copy of the program built with the
# endpoint of a local test server on port <index> of this build (see above),
# whose key a build step makes in <build>/e2e-<name>-server. The copy is the
# target lumeko_<name>_e2e_program; tests take it with lumeko_e2e_use.
function(lumeko_e2e_program name index)
  lumeko_e2e_port(port ${index})
  set(state ${CMAKE_BINARY_DIR}/e2e-${name}-server)
  set(header ${CMAKE_BINARY_DIR}/e2e-${name}-endpoint/lumeko_build/endpoint.h)
  add_executable(lumeko_${name}_e2e_keys ${PROJECT_SOURCE_DIR}/tests/e2e/shell_e2e_keys.cpp)
  target_link_libraries(lumeko_${name}_e2e_keys PRIVATE PkgConfig::SODIUM)
  add_custom_command(OUTPUT ${header}
    COMMAND lumeko_${name}_e2e_keys ${state} ${header} ${port}
    DEPENDS lumeko_${name}_e2e_keys)
  # The same sources and libraries as the program itself.
  get_target_property(sources lumeko SOURCES)
  get_target_property(libraries lumeko LINK_LIBRARIES)
  add_executable(lumeko_${name}_e2e_program ${sources} ${header})
  target_include_directories(lumeko_${name}_e2e_program PRIVATE
    ${CMAKE_BINARY_DIR}/e2e-${name}-endpoint)
  target_link_libraries(lumeko_${name}_e2e_program PRIVATE ${libraries})
endfunction()

# lumeko_e2e_use(<test> <name> <index>): the test runs the program copy of
# lumeko_e2e_program(<name> <index>) (made here or in a fragment read later)
# against the test server: LUMEKO_E2E_PROGRAM, LUMEKO_TEST_SERVER,
# LUMEKO_E2E_STATE (the server key's folder), LUMEKO_E2E_PORT and
# LUMEKO_SCREENSHOT_DIR.
function(lumeko_e2e_use test name index)
  if(NOT TARGET ${test})
    message(FATAL_ERROR "lumeko_e2e_use: no test ${test} in this build (guard the call with if(TARGET ${test}))")
  endif()
  lumeko_e2e_port(port ${index})
  add_dependencies(${test} lumeko_${name}_e2e_program lumeko-test-server)
  target_compile_definitions(${test} PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_${name}_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${CMAKE_BINARY_DIR}/e2e-${name}-server"
    LUMEKO_E2E_PORT="${port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_link_libraries(${test} PRIVATE lumeko_test_e2e)
endfunction()

# lumeko_unreached_program(<test>): the test runs, as LUMEKO_PROGRAM, a copy of
# the program that reaches no server by chance. The plain program's built-in
# endpoint is the port `scripts/run`'s server listens on; the copy's names port
# 15 of this build, on which no test server of any checkout listens, with a key
# of its own. The copy is named `lumeko` (its windows' class carries the
# name); its endpoint header (kDefaultEndpoint) is on the test's include path.
function(lumeko_unreached_program test)
  if(NOT TARGET lumeko_unreached_e2e_program)
    lumeko_e2e_program(unreached 15)
    set_target_properties(lumeko_unreached_e2e_program PROPERTIES OUTPUT_NAME lumeko
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/unreached)
  endif()
  add_dependencies(${test} lumeko_unreached_e2e_program)
  target_compile_definitions(${test} PRIVATE
    LUMEKO_PROGRAM="$<TARGET_FILE:lumeko_unreached_e2e_program>")
  target_include_directories(${test} PRIVATE ${CMAKE_BINARY_DIR}/e2e-unreached-endpoint)
endfunction()
