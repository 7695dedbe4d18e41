# The network layer: endpoint, Noise, frames and queues, the connection task and
# the async run time. Only its own .cpp files include Asio (through net_asio.h).
add_library(lumeko_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp)
target_link_libraries(lumeko_net
  PUBLIC lumeko_records nlohmann_json::nlohmann_json
  PRIVATE asio_headers PkgConfig::SODIUM OpenSSL::Crypto ICU::uc Threads::Threads)
