#pragma once
// The loaded song's number under a reader/writer lock of its own, shared by the
// player, its show control, the update publisher and the interface object.
//
// The lock has no writer preference. It offers the shared try-lock so that a
// std::shared_lock on it can be taken together with other mutexes by std::lock or
// std::scoped_lock without deadlock. Readers copy the number under the shared lock;
// the player writes it under the exclusive lock.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class ActiveSongNumber {
 public:
  ActiveSongNumber() = default;
  ActiveSongNumber(const ActiveSongNumber&) = delete;
  ActiveSongNumber& operator=(const ActiveSongNumber&) = delete;

  void lock_shared();
  void unlock_shared();
  bool try_lock_shared();
  void lock();
  void unlock();
  bool try_lock();

  // A copy taken under the shared lock.
  std::string Get();
  // Assigns under the exclusive lock.
  void Set(const std::string& songNumber);
  // The number itself; only while the caller holds the lock (shared or exclusive).
  const std::string& GetLocked() const { return m_songNumber; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  uint64_t m_readers = 0;
  bool m_writer = false;
  std::string m_songNumber;
};
