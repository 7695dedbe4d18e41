# The signed-in session: its state and rooms, the session reader, the
# application of server messages, its requests and the saving of settings,
# with the audio engine interface and the game presence it holds.
add_library(lumeko_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/activity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_members.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_posts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_state.cpp)
target_link_libraries(lumeko_session
  PUBLIC lumeko_client lumeko_e2e lumeko_net lumeko_profile lumeko_records lumeko_os nlohmann_json::nlohmann_json
  PRIVATE asio_headers PkgConfig::SODIUM Threads::Threads)
