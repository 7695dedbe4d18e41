lumeko_test(noise_vectors_test LABEL vectors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_vectors_test.cpp
  LIBS lumeko_net)
