/*
 * Builds the two name-to-program maps for the instrument boxes. The melodic map is computed from a
 * table in which position alone carries the program number, while the drum kits carry their
 * numbers explicitly. Each call returns a new map, and no state is shared between calls.
 */
#include "app/devices/instrument_names.h"

#include <array>

namespace qarn::qt {
namespace {

// The General MIDI sound set by family of eight; a name's program number is its
// family's index times eight plus its place in the family.
using Family = std::array<const char*, 8>;
// Order is data here: moving a name changes its program. "Violin" opens the family at index 5, so
// it is 5 * 8 + 0 = 40, and "Gunshot" closes the last one at 15 * 8 + 7 = 127. A family given
// fewer than eight names would still compile, with null pointers in the remaining places.
constexpr std::array<Family, 16> kFamilies{{
    {"Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky Tonk Piano", "Electric Piano 1",
     "Electric Piano 2", "Harpsichord", "Clavi"},
    {"Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer"},
    {"Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
     "Tango Accordion"},
    {"Acoustic Guitar Nylon", "Acoustic Guitar Steel", "Electric Guitar Jazz", "Electric Guitar Clean",
     "Electric Guitar Muted", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics"},
    {"Acoustic Bass", "Electric Bass Finger", "Electric Bass Pick", "Fretless Bass", "Slap Bass 1", "Slap Bass 2",
     "Synth Bass 1", "Synth Bass 2"},
    {"Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani"},
    {"String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
     "Synth Voice", "Orchestra Hit"},
    {"Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2"},
    {"Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet"},
    {"Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina"},
    {"Lead 1 (Square)", "Lead 2 (Sawtooth)", "Lead 3 (Calliope)", "Lead 4 (Chiff)", "Lead 5 (Charang)",
     "Lead 6 (Voice)", "Lead 7 (Fifths)", "Lead 8 (Bass + Lead)"},
    {"Pad 1 (New Age)", "Pad 2 (Warm)", "Pad 3 (Polysynth)", "Pad 4 (Choir)", "Pad 5 (Bowed)", "Pad 6 (Metallic)",
     "Pad 7 (Halo)", "Pad 8 (Sweep)"},
    {"FX 1 (Rain)", "FX 2 (Soundtrack)", "FX 3 (Crystal)", "FX 4 (Atmosphere)", "FX 5 (Brightness)",
     "FX 6 (Goblins)", "FX 7 (Echoes)", "FX 8 (Sci-Fi)"},
    {"Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag Pipe", "Fiddle", "Shanai"},
    {"Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
     "Reverse Cymbal"},
    {"Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
     "Gunshot"},
}};

}  // namespace

// The names have to be unique across all families: QMap::insert replaces the value of an equal
// key, so a repeated name would silently drop the earlier program.
QMap<QString, int> gmProgramNames() {
  QMap<QString, int> names;
  for (std::size_t family = 0; family < kFamilies.size(); ++family) {
    for (std::size_t i = 0; i < kFamilies[family].size(); ++i)
      names.insert(QString::fromLatin1(kFamilies[family][i]), static_cast<int>(family * 8 + i));
  }
  return names;
}

// The numbers have gaps and are not list positions. In the map's order "808/909 Drums" comes
// first, since digits sort before letters, yet its program is 25. A caller therefore has to use
// the value and not the row.
QMap<QString, int> drumKitNames() {
  return {{"Standard Drums", 0},   {"Standard Drums 2", 1},       {"Room Drums", 8},   {"Power Drums", 16},
          {"Electronic Drums", 24}, {"808/909 Drums", 25},        {"Dance Drums", 26}, {"Jazz Drums", 32},
          {"Brush Drums", 40},      {"Orchestral Percussion", 48}, {"SFX Kit", 56}};
}

}  // namespace qarn::qt
