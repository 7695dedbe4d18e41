# The UI kit: icons, text painters, buttons and text fields, avatars, the brand
# fox, settings controls, the colour picker, cards and the theme file.
add_library(lumeko_kit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls_cards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_avatar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_buttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_fox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_widget.cpp)
target_link_libraries(lumeko_kit PUBLIC lumeko_emoji lumeko_ui lumeko_gui lumeko_profile lumeko_records
  lumeko_os imgui ICU::uc PkgConfig::SODIUM)

# The brand fox picture is drawn by a script at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(lumeko_fox_mask ${CMAKE_CURRENT_BINARY_DIR}/brand_fox_mask.rgba)
add_custom_command(OUTPUT ${lumeko_fox_mask}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/brand_fox.py ${lumeko_fox_mask}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/brand_fox.py
  COMMENT "Drawing the brand fox")
target_sources(lumeko_kit PRIVATE ${lumeko_fox_mask})
lumeko_embed(lumeko_kit lumeko_brand_fox_mask ${lumeko_fox_mask})
