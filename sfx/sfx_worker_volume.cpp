/*
 * Run sets the start volume and begins playback, then adds an equal increment per step, checking
 * for a stop before each one.
 */
#include "sfx/sfx_worker_volume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qarn::audio {

SfxWorkerVolume::SfxWorkerVolume(int durationMs, float start, float target, SfxPlayerInterface* player,
                                 std::recursive_timed_mutex* volumeLock)
    : m_start(start), m_target(target), m_duration(durationMs), m_player(player), m_volumeLock(volumeLock) {}

SfxWorkerVolume::~SfxWorkerVolume() { Finish(); }

void SfxWorkerVolume::Run() {
  // Rounds up, so 50 ms gives 3 steps; the minimum of 1 keeps a zero duration from dividing by
  // zero below.
  const float steps = std::max(1.0f, std::ceil(static_cast<float>(m_duration) / kStepMs));
  const float increment = (m_target - m_start) / steps;
  if (StopRequested()) {
    return;
  }
  {
    std::scoped_lock lock(*m_volumeLock);
    m_player->SetVolume(m_start);
    m_player->Play(0);
  }
  float v = m_start;
  for (int step = 0; static_cast<float>(step) < steps; ++step) {
    // Clamps to 0..1, so rounding or an out-of-range target cannot push the volume past either
    // end.
    v = std::min(std::max(v + increment, 0.0f), 1.0f);
    if (StopRequested()) {
      return;
    }
    std::scoped_lock lock(*m_volumeLock);
    m_player->SetVolume(v);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

}  // namespace qarn::audio
