lumeko_test(net_noise_vectors_test LABEL vectors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_noise_vectors_test.cpp
  LIBS lumeko_net)
lumeko_missing_vectors_test(net_noise_vectors_test)
