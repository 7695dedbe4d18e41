# Our Noise and framing against dissononce, run by Debian's own Python (a
# pyenv Python may come first on PATH).
lumeko_test(net_noise_interop_test LABEL interop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_noise_interop_test.cpp
  LIBS lumeko_net asio_headers)
if(TARGET net_noise_interop_test)
  target_compile_definitions(net_noise_interop_test PRIVATE
    LUMEKO_NOISE_PEER="${CMAKE_CURRENT_LIST_DIR}/noise_peer.py")
endif()
