# Voice room control and the call rules of the signed-in session.
target_sources(lumeko_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/client_call_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_presence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_voice.cpp)
