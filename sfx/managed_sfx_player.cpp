/*
 * Starts and stops one player, with an optional worker that ramps its volume. A new play or stop
 * first ends the worker of the previous one, under the player lock. The worker is given the volume
 * lock too, so that lock is taken only after the join.
 */
#include "sfx/managed_sfx_player.h"

#include "sfx/sfx_worker_volume.h"

ManagedSfxPlayer::ManagedSfxPlayer(std::unique_ptr<qarn::audio::SfxPlayerInterface> player)
    : m_player(std::move(player)), m_level(m_player->Volume()) {}

ManagedSfxPlayer::~ManagedSfxPlayer() {
  std::scoped_lock lock(m_playerLock);
  EndWorker_();
  // The worker was given a raw pointer to the player, so it goes first.
  m_worker.reset();
  m_player.reset();
}

void ManagedSfxPlayer::EndWorker_() {
  if (m_worker) {
    m_worker->RequestStop();
    m_worker->Join();
  }
}

void ManagedSfxPlayer::Play(int fadeMs) {
  std::scoped_lock playerLock(m_playerLock);
  EndWorker_();
  std::scoped_lock volumeLock(m_volumeLock);
  // A level of 0 leaves nothing to rise to, so the player starts directly.
  if (fadeMs != 0 && m_level != 0.0f) {
    m_worker = std::make_unique<qarn::audio::SfxWorkerVolume>(fadeMs, m_player->Volume(), m_level, m_player.get(),
                                                              &m_volumeLock);
    m_worker->Start();
  } else {
    m_player->Play(0);
  }
}

void ManagedSfxPlayer::Stop() {
  std::scoped_lock playerLock(m_playerLock);
  EndWorker_();
  std::scoped_lock volumeLock(m_volumeLock);
  if (m_player->Done()) {
    return;
  }
  // Stopped first: the level is for the next play, and a stopping sound keeps fading
  // out from where it is instead of jumping to it.
  m_player->Stop();
  m_player->SetVolume(m_level);
}

void ManagedSfxPlayer::JoinWorker() {
  std::scoped_lock lock(m_playerLock);
  // No stop is requested here, so a running ramp is waited out.
  if (m_worker && m_worker->IsJoinable()) {
    m_worker->Join();
  }
}

void ManagedSfxPlayer::WaitUntilDone() {
  JoinWorker();
  std::scoped_lock lock(m_volumeLock);
  m_player->WaitUntilDone();
}
