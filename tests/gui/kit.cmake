lumeko_test(kit_paint_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_paint_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
lumeko_test(kit_input_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_input_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
lumeko_test(kit_controls_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_controls_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
lumeko_test(kit_profile_media_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_profile_media_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
lumeko_test(kit_emoji_picker_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_emoji_picker_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
lumeko_test(kit_preferences_paint_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_preferences_paint_test.cpp
  LIBS lumeko_gui_harness lumeko_kit)
