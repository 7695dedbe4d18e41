# The application shell: the frame object and its per-frame update, the
# sign-in logic and the saved sign-in, the sign-in screen and window frame,
# and the program `lumeko`.
add_library(lumeko_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frame_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp)
target_link_libraries(lumeko_shell
  PUBLIC lumeko_validators lumeko_records lumeko_rules lumeko_kit lumeko_landscape
         lumeko_profile lumeko_tray lumeko_client lumeko_os
  PRIVATE PkgConfig::SODIUM)

add_executable(lumeko
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_host.cpp)
target_link_libraries(lumeko PRIVATE lumeko_shell lumeko_net lumeko_gui SDL2::SDL2)
# The built-in endpoint text as a header ("#" cannot travel in a definition).
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/lumeko_build/endpoint.h CONTENT
"#pragma once\ninline constexpr const char* kDefaultEndpoint = \"${LUMEKO_ENDPOINT}\";\n")
target_include_directories(lumeko PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
