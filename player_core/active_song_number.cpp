/*
 * Builds a reader/writer lock from a mutex, a reader count and a writer flag, and guards the song
 * number with it. m_mutex is held just while that state is checked or changed, so a hold on the
 * number can outlast each call.
 */
#include "player_core/active_song_number.h"

#include <shared_mutex>

void ActiveSongNumber::lock_shared() {
  std::unique_lock lock(m_mutex);
  m_condition.wait(lock, [this] { return !m_writer; });
  ++m_readers;
}

void ActiveSongNumber::unlock_shared() {
  std::scoped_lock lock(m_mutex);
  // Going from 3 readers to 2 cannot satisfy a waiting writer, so nobody is woken.
  if (--m_readers == 0)
    m_condition.notify_all();
}

bool ActiveSongNumber::try_lock_shared() {
  std::scoped_lock lock(m_mutex);
  if (m_writer)
    return false;
  ++m_readers;
  return true;
}

void ActiveSongNumber::lock() {
  std::unique_lock lock(m_mutex);
  m_condition.wait(lock, [this] { return m_readers == 0 && !m_writer; });
  m_writer = true;
}

void ActiveSongNumber::unlock() {
  std::scoped_lock lock(m_mutex);
  m_writer = false;
  m_condition.notify_all();
}

bool ActiveSongNumber::try_lock() {
  std::scoped_lock lock(m_mutex);
  if (m_readers != 0 || m_writer)
    return false;
  m_writer = true;
  return true;
}

std::string ActiveSongNumber::Get() {
  std::shared_lock lock(*this);
  return m_songNumber;
}

void ActiveSongNumber::Set(const std::string& songNumber) {
  std::unique_lock lock(*this);
  m_songNumber = songNumber;
}
