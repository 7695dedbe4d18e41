lumeko_test(os_embedded_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_embedded_test.cpp
  LIBS lumeko_os)
lumeko_embed(os_embedded_test embed_test_sample ${CMAKE_CURRENT_LIST_DIR}/data/embed_sample.bin)
