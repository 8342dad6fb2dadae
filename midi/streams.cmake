# MIDI streams: chase state, per-song streams, stream collections and scalers, and
# the output buffer they fill.
target_sources(qarn_midi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chase_snapshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_scaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_stream_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_volume_scaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ostrel_midi_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ostrel_midi_stream_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persistent_midi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receiver_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velora_midi_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velora_midi_stream_collection.cpp)
