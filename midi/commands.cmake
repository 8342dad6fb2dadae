# MIDI input and dispatch, learned MIDI commands, the MIDI settings files, MIDI Show
# Control messages, time-code values and the time-code controller.
target_sources(qarn_midi PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/allowed_statuses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_rate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/learned_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_command_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_input_mme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_message_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_settings_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_time_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_time_code_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_time_code_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msc_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mtc_messages.cpp)
# The dispatcher opens its ports on the platform MIDI layer and takes its backend.
target_link_libraries(qarn_midi PUBLIC qarn_platform_mme)
