# MIDI output: the platform clock and its period measurement, the output buffers of
# this platform, the output with its queue thread, the stream device, ports and
# device lists, over the platform MIDI layer.
target_sources(qarn_midi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/all_notes_off.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delayed_gui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_buffer_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_clock_chrono.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_input_port_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_output_port_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_output_ports_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_output_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_queue_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_midi_clock_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win_synth.cpp)
# Public: the output's headers show the platform layer's timer, backend and gate.
target_link_libraries(qarn_midi PUBLIC qarn_platform_mme)
