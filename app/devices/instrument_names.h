#pragma once
// The fixed choices of the mixer's instrument boxes: the 128 General MIDI programs for
// melodic tracks and the drum kits for the percussion track. Each maps a display name
// to the program number sent in a Program Change (counted from 0). QMap orders the
// names by UTF-16 code unit, so upper case comes before lower case ("FX 1" before
// "Fiddle"), which is the order the mixer lists them in.

#include <QMap>
#include <QString>

namespace qarn::qt {

QMap<QString, int> gmProgramNames();
QMap<QString, int> drumKitNames();

}  // namespace qarn::qt
