# Window with an OpenGL 3.3 context (SDL2) and the system font table.
target_sources(lumeko_os PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp)
target_link_libraries(lumeko_os PUBLIC lumeko_gui PRIVATE SDL2::SDL2 OpenGL::OpenGL)
