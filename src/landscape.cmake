# Landscape backdrops and the fox emblem: pure mesh building plus painters
# behind a small canvas interface. Linked by both programs, so it depends on
# nothing but the mesh type.
add_library(lumeko_landscape STATIC
  ${CMAKE_CURRENT_LIST_DIR}/landscape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_fox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_motion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_scenes.cpp)
target_compile_options(lumeko_landscape PRIVATE -ffp-contract=off -fno-fast-math)
