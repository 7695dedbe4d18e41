lumeko_test(e2e_identity_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_identity_test.cpp
  LIBS lumeko_e2e)
lumeko_test(e2e_seal_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_seal_test.cpp
  LIBS lumeko_e2e)
lumeko_test(os_protect_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/os_protect_test.cpp
  LIBS lumeko_os)
lumeko_test(e2e_age_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_age_test.cpp
  LIBS lumeko_e2e)
lumeko_test(e2e_wipe_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_wipe_test.cpp
  LIBS lumeko_e2e)
