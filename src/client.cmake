# The client's sessions: the login session, the side sessions, voice items and
# the sign-in tasks.
add_library(lumeko_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sign_in.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_items.cpp)
target_link_libraries(lumeko_client
  PUBLIC lumeko_net lumeko_records nlohmann_json::nlohmann_json
  PRIVATE asio_headers PkgConfig::SODIUM Threads::Threads)
