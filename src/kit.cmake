# The UI kit: icons, text painters, buttons and text fields, avatars, the brand
# fox, settings controls, the colour picker, cards and the theme file.
add_library(lumeko_kit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controls_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_icons.cpp)
target_link_libraries(lumeko_kit PUBLIC lumeko_records lumeko_os imgui ICU::uc PkgConfig::SODIUM)
