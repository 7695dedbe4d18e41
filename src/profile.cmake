# Profile values shared by the records and the screens: the user-name check
# and formatters, background values and the profile card limits.

# The member records use the user-name check, so it is a library of its own
# below the records (no cycle between static libraries).
add_library(lumeko_validators STATIC ${CMAKE_CURRENT_LIST_DIR}/validators.cpp)
target_link_libraries(lumeko_validators PUBLIC ICU::uc)
# The check itself reads characters with the records' text helpers: a cycle of
# two static libraries, which CMake resolves by repeating them on the link line.
target_link_libraries(lumeko_validators PUBLIC lumeko_records)
target_link_libraries(lumeko_records PUBLIC lumeko_validators)

add_library(lumeko_profile STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wallpaper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences.cpp)
target_link_libraries(lumeko_profile PUBLIC lumeko_records lumeko_validators)
