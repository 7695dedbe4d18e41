# End-to-end keys: the age v1 format, the identity with its pins and sealed texts.
add_library(lumeko_e2e STATIC
  ${CMAKE_CURRENT_LIST_DIR}/age.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e.cpp)
target_link_libraries(lumeko_e2e PUBLIC lumeko_records lumeko_os nlohmann_json::nlohmann_json
  PkgConfig::SODIUM)
