# Tests of MIDI input, learned commands, settings files, MSC and time code.
qarn_gtest(midi_commands_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/midi_commands_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_message_dispatcher_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_settings_file_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/msc_message_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_code_controller_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_code_tests.cpp
  LIBS qarn_midi qarn_core qarn_platform_mme)
