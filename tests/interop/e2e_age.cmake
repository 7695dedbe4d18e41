lumeko_test(e2e_age_interop_test LABEL interop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_age_interop_test.cpp
  LIBS lumeko_e2e)
