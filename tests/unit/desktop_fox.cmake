lumeko_test(desktop_fox_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_fox_model_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/desktop_fox_mascot_test.cpp
  LIBS lumeko_fox)
