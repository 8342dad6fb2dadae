#pragma once
// The long song's change log of the timeline benchmarks: half the bars split into
// sixteenths by a click edit, and 100 edits (vamps and markers in turn) every 30 bars.

#include <cstdint>
#include <string>

#include "core/change_log.h"
#include "core/events.h"
#include "core/testing/builders.h"

namespace qarn::bench {

inline CL::ChangeLog BuildLongSongLog(const qarn_midi::ShowData& data, int bars) {
  CL::ChangeLog log = core::test::BuildChangeLog(data, false);
  CL::SongLog& song = log.GetSongLog("1");
  const uint32_t bar = 4 * 480;
  // Half the bars in sixteenths (2 notated 32nds a click).
  song.GetClicks().push_back(CL::Click(0, bar * static_cast<uint32_t>(bars) / 2, "click.1", 2));
  for (int i = 0; i < 100; ++i) {
    const uint32_t at = static_cast<uint32_t>(i) * 30 * bar + bar;
    if (i % 2 == 0) {
      song.GetVamps().push_back(CL::Vamp(at, at + bar, "vamp." + std::to_string(i), 0));
    } else {
      song.GetMarkers().push_back(CL::Marker(at, "M" + std::to_string(i), "marker." + std::to_string(i)));
    }
  }
  return log;
}

}  // namespace qarn::bench
