find_package(ZLIB REQUIRED)
lumeko_test(e2e_age_vectors_test LABEL vectors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_age_vectors_test.cpp
  LIBS lumeko_e2e ZLIB::ZLIB)
lumeko_test(e2e_vectors_test LABEL vectors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_vectors_test.cpp
  LIBS lumeko_e2e)
lumeko_missing_vectors_test(e2e_age_vectors_test)
lumeko_missing_vectors_test(e2e_vectors_test)
