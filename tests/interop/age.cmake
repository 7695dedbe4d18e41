lumeko_test(age_interop_test LABEL interop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/age_interop_test.cpp
  LIBS lumeko_e2e)
