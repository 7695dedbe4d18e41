# Landscape backdrops and the fox emblem: pure mesh building, the painters
# behind a small canvas interface, and that canvas on the GUI adaptor. Linked by
# both programs, so it depends on nothing but the GUI layer.
add_library(lumeko_landscape STATIC
  ${CMAKE_CURRENT_LIST_DIR}/landscape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_fox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_gui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_motion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/landscape_scenes.cpp)
target_link_libraries(lumeko_landscape PUBLIC lumeko_gui)
target_compile_options(lumeko_landscape PRIVATE -ffp-contract=off -fno-fast-math)
