#pragma once
// A small song for cursor tests: 480 ticks per quarter (20 ticks per MIDI clock),
// 4/4 at 120 quarters per minute, a key, and a beat entry on every quarter, so bar
// b (from 1) starts at (b - 1) x 1920. Tests add the events they need.

#include <string>

#include "core/song_log.h"
#include "core/timeline.h"

struct SongFixture {
  explicit SongFixture(int bars = 4) {
    timeline.GetTempos().push_back(TL::Tempo::FromBpm(0, 120.0));
    timeline.GetMeters().push_back(TL::Meter(0, 4, 4));
    timeline.GetKeys().push_back(TL::Key(0, 0, 0));
    for (int bar = 1; bar <= bars; ++bar) {
      for (int beat = 1; beat <= 4; ++beat) {
        timeline.GetBarsBeats().push_back(
            TL::BarsBeats(static_cast<uint32_t>(((bar - 1) * 4 + beat - 1) * 480), std::to_string(bar), beat));
      }
    }
    timeline.SetLastTickIndex(static_cast<uint32_t>(bars * 1920));
  }

  void Transpose(uint32_t start, uint32_t end, int semitones) {
    log.GetTranspositions().push_back(CL::Transpose(start, end, "t" + std::to_string(start), semitones));
  }
  void Scale(uint32_t start, uint32_t end, double factor) {
    log.GetTempoScales().push_back(CL::TempoScale(start, end, "s" + std::to_string(start), factor));
  }
  void Click(uint32_t start, uint32_t end, int notated32PerClick) {
    log.GetClicks().push_back(CL::Click(start, end, "c" + std::to_string(start), notated32PerClick));
  }
  void Mark(uint32_t tick, const std::string& text) { log.GetMarkers().push_back(CL::Marker(tick, text, "m" + text)); }

  TL::Timeline timeline;
  CL::SongLog log{"7", "Finale"};
  unsigned ticksPerQuarter = 480;
};
