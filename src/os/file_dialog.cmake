#Native file dialogs : zenity processes waited for on their own threads.
target_sources(lumeko_os PRIVATE ${CMAKE_CURRENT_LIST_DIR} / file_dialog.cpp)
