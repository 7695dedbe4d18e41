# The GUI toolkit layer: context, fonts, style, painters, text layout,
# textures and the OpenGL renderer.
add_library(lumeko_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gui/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/renderer_gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/style.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/text_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/texture.cpp)
target_link_libraries(lumeko_gui PUBLIC imgui lumeko_records PRIVATE OpenGL::OpenGL Freetype::Freetype)
