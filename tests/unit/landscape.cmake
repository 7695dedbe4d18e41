lumeko_test(landscape_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/landscape_mesh_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/landscape_layers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/landscape_painter_test.cpp
  LIBS lumeko_landscape)
