# Dear ImGui from Debian's source package (unpacked by scripts/setup), compiled with
# 32-bit characters, FreeType glyphs and our own config header.
set(IMGUI_DIR ${CMAKE_SOURCE_DIR}/third_party/imgui-1.90.1)
if(NOT EXISTS ${IMGUI_DIR}/imgui.cpp)
  message(FATAL_ERROR "Dear ImGui sources missing: run scripts/setup")
endif()
add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/freetype
  ${CMAKE_SOURCE_DIR}/src/gui/config)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="lumeko_imconfig.h")
target_link_libraries(imgui PUBLIC Freetype::Freetype)
