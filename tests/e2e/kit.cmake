lumeko_test(kit_theme_dialog_test LABEL e2e TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_theme_dialog_test.cpp
  LIBS lumeko_kit)
