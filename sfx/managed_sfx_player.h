#pragma once
// One effect player of the effect manager: serialises calls into the player and can
// start it with a volume ramp on a worker thread.

#include <memory>
#include <mutex>

#include "sfx/sfx_player_interface.h"
#include "sfx/sfx_worker.h"

class ManagedSfxPlayer {
 public:
  explicit ManagedSfxPlayer(std::unique_ptr<qarn::audio::SfxPlayerInterface> player);
  ~ManagedSfxPlayer();

  void Play(int fadeMs);
  // Ends a fade-in still starting first, so no Play can follow the stop.
  void Stop();
  void WaitUntilDone();
  void JoinWorker();
  qarn::audio::SfxPlayerInterface& Player() { return *m_player; }

 private:
  void EndWorker_();

  std::recursive_timed_mutex m_playerLock;
  std::recursive_timed_mutex m_volumeLock;
  std::unique_ptr<qarn::audio::SfxPlayerInterface> m_player;
  // The volume the effect was cued at: fade-ins rise to it, stops restore it.
  float m_level;
  std::unique_ptr<qarn::audio::SfxWorker> m_worker;
};
