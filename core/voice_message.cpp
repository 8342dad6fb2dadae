/*
 * Holds the table from status bytes without channel to display text; 0xF0 has no entry, so lookups
 * must handle a miss.
 */
#include "core/voice_message.h"

namespace std_midi::sb {

const std::map<unsigned char, std::string> status_names = {
    {NOTE_OFF, "Note Off"},
    {NOTE_ON, "Note On"},
    {POLY_PRESSURE, "Poly Pressure"},
    {CONTROL_CHANGE, "Control Change"},
    {PROGRAM_CHANGE, "Program Change"},
    {CHANNEL_PRESSURE, "Channel Pressure"},
    {PITCH_BEND, "Pitch Bend"},
};

}  // namespace std_midi::sb
