lumeko_test(kit_pure_test LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kit_icons_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kit_edit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kit_controls_math_test.cpp
  LIBS lumeko_kit)
lumeko_test(os_file_dialog_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_file_dialog_test.cpp
  LIBS lumeko_os)
lumeko_test(kit_theme_file_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_theme_file_test.cpp
  LIBS lumeko_kit)
lumeko_test(kit_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_rules_test.cpp
  LIBS lumeko_kit)
lumeko_test(kit_preferences_media_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_preferences_media_test.cpp
  LIBS lumeko_kit)
lumeko_test(kit_emoji_picker_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_emoji_picker_test.cpp
  LIBS lumeko_kit)
