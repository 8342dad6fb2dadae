qarn_gtest(core_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/callback_dispatcher_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui_dispatcher_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_services_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_lock_tests.cpp
  LIBS qarn_core)
