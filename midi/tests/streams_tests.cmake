qarn_gtest(midi_streams_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/persistent_midi_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_buffer_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_stream_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_stream_collection_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/receiver_state_tests.cpp
  LIBS qarn_midi qarn_core_test_builders)
