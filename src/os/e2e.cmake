# The data folder, private files and protection of secrets at rest.
target_sources(lumeko_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/data_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protect.cpp)
target_link_libraries(lumeko_os PUBLIC PkgConfig::SODIUM)
