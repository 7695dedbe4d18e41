lumeko_test(desktop_dialogs_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_sidebar_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_sidebar_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_sidebar_home_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_sidebar_home_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_conversation_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_conversation_messages_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_messages_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
# With the program's own file services beside the desktop's jobs.
lumeko_test(desktop_conversation_jobs_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_jobs_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/file_services.cpp
  LIBS lumeko_gui_harness lumeko_desktop lumeko_os_gui)
lumeko_test(desktop_conversation_composer_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_composer_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_dialogs_conversation_gui_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_dialogs_conversation_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_calls_video_renderer_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_calls_video_renderer_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_conversation_thumbs_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_thumbs_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_conversation_voice_note_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_conversation_voice_note_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_backgrounds_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_backgrounds_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop)
lumeko_test(desktop_modal_stack_test LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_modal_stack_test.cpp
  LIBS lumeko_gui_harness lumeko_desktop lumeko_shell)
