#pragma once
// Starts a player and ramps its volume linearly, one step every 20 ms, holding the
// wrapper's volume lock for each step.

#include <mutex>

#include "sfx/sfx_player_interface.h"
#include "sfx/sfx_worker.h"

namespace qarn::audio {

class SfxWorkerVolume : public SfxWorker {
 public:
  static constexpr int kStepMs = 20;

  SfxWorkerVolume(int durationMs, float start, float target, SfxPlayerInterface* player,
                  std::recursive_timed_mutex* volumeLock);
  ~SfxWorkerVolume() override;

 protected:
  void Run() override;

 private:
  float m_start;
  float m_target;
  int m_duration;
  SfxPlayerInterface* m_player;
  std::recursive_timed_mutex* m_volumeLock;
};

}  // namespace qarn::audio
