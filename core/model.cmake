# The show model: show data, timeline and sequences, events, the change log and its
# file, the active change log.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/active_change_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binary_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_vector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_file_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qarn_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/show_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeline_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/versions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_track.cpp)

# In-memory shows and change logs for the test suites of every library.
if(QARN_BUILD_TESTS OR QARN_BUILD_BENCH OR QARN_BUILD_FUZZ)
  add_library(qarn_core_test_builders STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/builders.cpp)
  target_link_libraries(qarn_core_test_builders PUBLIC qarn_core)
  qarn_warnings(qarn_core_test_builders)
endif()
