# MIDI output: clock, buffers, output and queue thread, stream device, ports and
# devices, over the platform layer's virtual backend and manual timer.
qarn_gtest(midi_output_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_buffer_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/output_devices_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/output_clock_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/output_playback_tests.cpp
  LIBS qarn_midi qarn_platform_mme)
