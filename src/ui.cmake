# Theme colours, GUI style and fonts.
add_library(lumeko_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_style.cpp)
target_link_libraries(lumeko_ui PUBLIC lumeko_gui lumeko_records PRIVATE lumeko_os)
