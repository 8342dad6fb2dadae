/*
 * A copyable value holding a song index, its bounds and an interval type, which can be read and
 * set through the IntervalInterface base. The setters store what they are given, so keeping start
 * at or before end is up to the caller.
 */
#pragma once
// A range of ticks inside one song in which an ambient effect is active.

#include <cstdint>
#include <ostream>
#include <string>

#include "sfx/sfx_type.h"

namespace qarn::audio {

class SongInterval : public IntervalInterface {
 public:
  SongInterval() = default;
  SongInterval(std::string index, uint32_t start, uint32_t end);
  SongInterval(const SongInterval&) = default;
  SongInterval(SongInterval&&) noexcept = default;
  SongInterval& operator=(const SongInterval&) = default;
  SongInterval& operator=(SongInterval&&) noexcept = default;
  ~SongInterval() override = default;

  // Returns a copy, which stays valid after the index is changed.
  std::string index() const { return m_index; }
  void index(const std::string& index) { m_index = index; }
  uint32_t start() const { return m_start; }
  void start(uint32_t start) { m_start = start; }
  uint32_t end() const { return m_end; }
  void end(uint32_t end) { m_end = end; }
  void type(IntervalType type) override { m_type = type; }
  IntervalType type() const override { return m_type; }

 private:
  std::string m_index;
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  // The three-argument constructor leaves this at SONG; another type has to be set afterwards.
  IntervalType m_type = SONG;
};

// { 'index': '12', 'start': 100, 'end': 500 }
std::ostream& operator<<(std::ostream& out, const SongInterval& interval);

}  // namespace qarn::audio
