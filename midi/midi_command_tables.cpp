/*
 * Builds the constant lookup tables that turn a command id into an action or a display name.
 * MidiCommands binds a learned message to the callable found here, so a matching message ends in a
 * notification. Learned ids are also written to the settings file, so renumbering a command would
 * change what saved assignments do.
 */
#include "midi/midi_command_tables.h"

#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"

namespace midi_commands {

namespace {

// Captures the name by value, as the callable outlives this call; the dispatcher is used only when
// the callable runs.
std::function<void()> Notifier(notify::Name<void> name) {
  return [name] { notify::callbackDispatcher.Notify(name); };
}

}  // namespace

// SetMidiCommand looks ids up with at(), which throws for one not listed before any binding
// changes.
const std::map<uint8_t, std::function<void()>> commandIds{
    {0, Notifier(notify::names::midiCommandConductBeat)},    {1, Notifier(notify::names::midiCommandContinuousMode)},
    {2, Notifier(notify::names::midiCommandPlay)},           {3, Notifier(notify::names::midiCommandPause)},
    {4, Notifier(notify::names::midiCommandStop)},           {5, Notifier(notify::names::midiCommandNextSong)},
    {6, Notifier(notify::names::midiCommandPreviousSong)},   {7, Notifier(notify::names::midiCommandNextMarker)},
    {8, Notifier(notify::names::midiCommandPreviousMarker)}, {9, Notifier(notify::names::midiCommandContinue)},
    {10, Notifier(notify::names::midiCommandNextPatch)},     {11, Notifier(notify::names::midiCommandPreviousPatch)},
};

const std::map<uint8_t, std::string> commandNames{
    {2, "Play"},        {3, "Pause"},           {4, "Stop"},     {5, "Next Song"}, {6, "Previous Song"},
    {7, "Next Marker"}, {8, "Previous Marker"}, {9, "Continue"},
};

const std::map<uint8_t, std::string> ostrelCommandNames{
    {0, "Conduct Beat"}, {1, "Continuous Mode"}, {2, "Play"},        {3, "Pause"},           {4, "Stop"},
    {5, "Next Song"},    {6, "Previous Song"},   {7, "Next Marker"}, {8, "Previous Marker"}, {9, "Continue"},
};

// LeftUnassignedNotice takes its wording from here; an id not listed, such as 12, reads "Command
// 12".
const std::map<uint8_t, std::string> keysCommandNames{
    {0, "Conduct Beat"}, {1, "Continuous Mode"}, {2, "Play"},        {3, "Pause"},           {4, "Stop"},
    {5, "Next Song"},    {6, "Previous Song"},   {7, "Next Marker"}, {8, "Previous Marker"}, {9, "Continue"},
    {10, "NextPatch"},   {11, "PreviousPatch"},
};

}  // namespace midi_commands
