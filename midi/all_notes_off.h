#pragma once
// The contents of the output's prepared reset buffers, on port 0 at time 0, and the
// all-notes-off of every port that stands in for a clock whose fill failed.

class MidiBuffer;

// Per channel 0 to 15: controller 123 (all notes off) then controller 121 (reset all
// controllers), both value 0; then DoneAddingEventsToBuffer. 32 events.
void AddAllNotesOff(MidiBuffer& buffer);
// Per channel 0 to 15: controller 121, value 0; then DoneAddingEventsToBuffer.
void AddAllCCsOff(MidiBuffer& buffer);
// Controllers 123 then 121 once per channel a receiver on each port of the buffer
// hears (the buffer's wire channels: a port whose channels all arrive on one gets the
// pair once), without DoneAddingEventsToBuffer.
void AddAllNotesOffPerReceiverChannel(MidiBuffer& buffer);
// AddAllNotesOffPerReceiverChannel, then DoneAddingEventsToBuffer.
void AddAllNotesOffOnEveryPort(MidiBuffer& buffer);
