# Tests of MIDI input, learned commands, settings files, MSC and time code.
qarn_gtest(midi_commands_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/time_code_tests.cpp
  LIBS qarn_midi qarn_core)
