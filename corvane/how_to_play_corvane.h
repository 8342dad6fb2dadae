#pragma once
// The how-to-play cursor of an audio show: the song ends where its audio ends (the
// timeline's audio end tick, or the song's last tick when none is given).

#include <cstdint>

#include "midi/how_to_play.h"

class HowToPlayCorvane : public HowToPlay {
 public:
  using HowToPlay::HowToPlay;
  HowToPlayCorvane(const HowToPlayCorvane&) = default;
  HowToPlayCorvane(HowToPlayCorvane&&) = default;

  uint32_t GetLastTickIndex() const override { return m_lastTickIndex; }
  void SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter) override;

 private:
  uint32_t m_lastTickIndex = 0;
};
