# The rules and privacy viewer with its two documents; linked by both programs.
add_library(lumeko_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/rules.cpp)
target_link_libraries(lumeko_rules PUBLIC lumeko_ui lumeko_gui lumeko_os imgui)
lumeko_embed(lumeko_rules lumeko_rules_text ${CMAKE_SOURCE_DIR}/data/rules.txt)
lumeko_embed(lumeko_rules lumeko_privacy_text ${CMAKE_SOURCE_DIR}/data/privacy.txt)
