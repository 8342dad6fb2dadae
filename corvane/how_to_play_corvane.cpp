#include "corvane/how_to_play_corvane.h"

void HowToPlayCorvane::SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter) {
  const uint32_t previous = m_lastTickIndex;
  // An audio end of 0 means "not given": the show control falls back to the song's
  // end in that case, and the cursor must agree with it.
  m_lastTickIndex = timeline.GetSongAudioEndTick() != 0 ? timeline.GetSongAudioEndTick() : timeline.GetLastTickIndex();
  try {
    HowToPlay::SetData(songLog, timeline, ticksPerQuarter);
  } catch (...) {
    m_lastTickIndex = previous;
    throw;
  }
}
