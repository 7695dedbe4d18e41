lumeko_test(settings_window_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_window_test.cpp
  LIBS lumeko_gui_harness lumeko_settings)

lumeko_test(settings_games_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_games_test.cpp
  LIBS lumeko_gui_harness lumeko_settings)
