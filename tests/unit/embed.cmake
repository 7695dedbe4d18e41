lumeko_test(embed_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/embed_test.cpp
  LIBS lumeko_os)
lumeko_embed(embed_test embed_test_sample ${CMAKE_CURRENT_LIST_DIR}/data/embed_sample.bin)
