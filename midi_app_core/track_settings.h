#pragma once
// One instrument track's mixer settings, keyed by track id (port × 16 + channel).
// The product's settings derive from it and serialise themselves.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "core/versions.h"

class TrackSettings {
 public:
  virtual ~TrackSettings() = default;

  virtual void LoadFromStream(std::istream& in, const cmn::FileVersion& version) = 0;
  virtual void WriteToStream(std::ostream& out) const = 0;
  // Writes itself into memory, reads a copy back and compares them field by field;
  // throws MixerIoError naming the first field that differs.
  virtual void TestSerialization() const = 0;

  uint16_t GetTrackId() const { return m_trackId; }
  const std::string& GetTrackName() const { return m_trackName; }

 protected:
  TrackSettings() = default;
  TrackSettings(uint16_t trackId, std::string trackName) : m_trackId(trackId), m_trackName(std::move(trackName)) {}
  TrackSettings(const TrackSettings&) = default;
  TrackSettings& operator=(const TrackSettings&) = default;

  uint16_t m_trackId = 0;
  std::string m_trackName;
};
