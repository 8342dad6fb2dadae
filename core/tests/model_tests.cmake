qarn_gtest(core_model_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/model_files_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_sequence_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_timeline_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_events_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_active_log_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor_click_rule_tests.cpp
  LIBS qarn_core qarn_core_test_builders qarn_test_fsync)
