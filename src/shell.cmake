# The application shell: the frame object and its per-frame update, the
# sign-in logic and the saved sign-in, the sign-in screen and window frame.
add_library(lumeko_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frame_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp)
target_link_libraries(lumeko_shell
  PUBLIC lumeko_validators lumeko_records lumeko_rules lumeko_kit lumeko_tray lumeko_os
  PRIVATE PkgConfig::SODIUM)
