lumeko_test(wizard_state_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_state_test.cpp
  LIBS lumeko_wizard)
