lumeko_test(desktop_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp
  LIBS lumeko_desktop)
lumeko_test(desktop_sidebar_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_sidebar_test.cpp
  LIBS lumeko_desktop)
lumeko_test(desktop_dialogs_rules_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs_rules_test.cpp
  LIBS lumeko_desktop)
lumeko_test(desktop_conversation_composer_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_composer_test.cpp
  LIBS lumeko_desktop)
lumeko_test(desktop_dialogs_conversation_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs_conversation_test.cpp
  LIBS lumeko_desktop)
