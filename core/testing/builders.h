#pragma once
// In-memory shows and change logs for tests and benchmarks: a song with tempo, meter,
// key, bars and beats, pages and tracks; a song log with an event of every kind; a
// change log over a show.

#include <cstdint>
#include <string>

#include "core/change_log.h"
#include "core/show_data.h"

namespace qarn::core::test {

struct SongSpec {
  std::string number = "1";
  std::string name = "Overture";
  uint16_t ticksPerQuarter = 480;
  int bars = 8;
  // Beats per bar and the note value of a beat: the meter is beatsPerBar/beatUnit (a
  // beat lasts 4 / beatUnit quarter notes).
  int beatsPerBar = 4;
  int beatUnit = 4;
  double bpm = 120.0;
  int sharpsFlats = -3;
  int tracks = 2;
  int barsPerPage = 4;
  uint32_t startTick = 0;
};

// Beat k (from 1) of bar b (from 1) lies at ((b−1) × beatsPerBar + k − 1) × ticks per
// beat; the last tick is bars × beatsPerBar × ticks per beat. Track i has id
// i (port i / 16, channel i % 16), program i % 128 and a note on every beat.
qarn_midi::SongData BuildSong(const SongSpec& shape = {});

// Songs "1" to "<count>", each built from the shape with that number.
qarn_midi::ShowData BuildShow(int songCount, SongSpec shape = {});

// A song log with one event of every kind, all inside the first 16 beats at 480
// ticks per quarter, each kind's sequence in tick order.
CL::SongLog BuildSongLogWithEveryKind(const std::string& songNumber, const std::string& songName);

// A change log with version 1.2, names, a song log per song of the show (with every
// kind when `everyKind`, else empty), two networks, two output paths and two effect
// instances.
CL::ChangeLog BuildChangeLog(const qarn_midi::ShowData& show, bool everyKind = true);

}  // namespace qarn::core::test
