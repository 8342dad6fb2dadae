#pragma once
// A looping sound buffer with a play cursor, as the audio output expects of its
// device: the caller locks a region, writes frames, unlocks; the backend plays the
// ring from the cursor round and round while it is playing, and each notification
// position the cursor passes is queued for WaitForNotification.
//
// A region between two notification positions that has played and was not written
// again plays as silence: the ring never repeats stale audio when its writer falls
// behind.
//
// Threads: Lock/Unlock from the writer; Play, Stop, positions and volume from any
// thread; Render only from the backend's thread. Render takes one short mutex and
// never allocates.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsound/backend.h"
#include "platform/dsound/wave_format.h"

namespace qarn::dsound {

// Hundredths of a decibel; the quietest value is silence.
inline constexpr long kVolumeMin = -10000;
inline constexpr long kVolumeMax = 0;

class SoundBuffer {
 public:
  struct Region {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    // The part that wrapped round to the buffer's start (0 bytes when none).
    uint8_t* data2 = nullptr;
    uint32_t bytes2 = 0;
    uint32_t offset = 0;
  };

  // `bytes` is rounded down to whole frames. The backend is attached at once.
  SoundBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<Backend> backend);
  // Stops the backend's thread and wakes a waiter of WaitForNotification.
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  const WaveFormat& Format() const { return m_format; }
  uint32_t Size() const { return m_size; }
  std::string DeviceName() const { return m_backend->Name(); }
  // Plays on `backend` from now on; the old one is shut down first. Only while stopped,
  // and while no other thread calls Play, Stop or DeviceName.
  void ReplaceBackend(std::unique_ptr<Backend> backend);

  // Byte offsets, each ending a region; set before the first Play. Positions outside
  // the buffer are refused with std::out_of_range.
  void SetNotificationPositions(const std::vector<uint32_t>& positions);

  // Plays from the cursor, looping.
  void Play();
  // Stops where the cursor stands.
  void Stop();
  bool IsPlaying() const;
  // The play cursor in bytes.
  uint32_t GetCurrentPosition() const;
  void SetCurrentPosition(uint32_t offset);

  // A writable view of `bytes` bytes at `offset` (wrapping into the second part).
  Region Lock(uint32_t offset, uint32_t bytes);
  // Ends a write of `bytesWritten` bytes from the region's start; the regions it
  // touched count as fresh again.
  void Unlock(const Region& region, uint32_t bytesWritten);

  // Refuses values outside kVolumeMin..kVolumeMax (returns false, keeps the old one).
  bool SetVolume(long hundredthsDb);
  long GetVolume() const;

  // The index of the next notification position passed, oldest first; -1 once
  // Interrupt has been called.
  int WaitForNotification();
  void Interrupt();

  // For backends: copies up to `frames` frames from the cursor into `out` with the
  // volume applied and moves the cursor on. Returns the frames written, 0 while
  // stopped.
  size_t Render(uint8_t* out, size_t frames);
  // Frames rendered since construction (tests, benchmarks).
  uint64_t FramesRendered() const { return m_framesRendered.load(); }
  // Frames played as silence because their region had not been written again
  // since it last played: the writer fell behind (an underrun).
  uint64_t StaleFramesRendered() const { return m_staleFrames.load(); }
  // Unlocks that wrote something, since construction (tests).
  uint64_t WriteCount() const { return m_writes.load(); }
  // Notifications dropped because nobody took them (64 may wait).
  uint64_t DroppedNotifications() const { return m_droppedNotifications.load(); }

 private:
  int RegionOf_(uint32_t offset) const;
  void PushNotification_(int index);

  const WaveFormat m_format;
  const uint32_t m_size;
  std::vector<uint8_t> m_ring;
  std::unique_ptr<Backend> m_backend;

  mutable std::mutex m_cursorMutex;  // cursor and playing
  uint32_t m_cursor = 0;
  bool m_playing = false;
  std::vector<uint32_t> m_positions;
  std::unique_ptr<std::atomic<bool>[]> m_fresh;

  std::atomic<long> m_volume{0};
  std::atomic<int32_t> m_gainQ16{65536};  // the volume as a 16.16 fixed-point gain

  std::mutex m_notifyMutex;
  std::condition_variable m_notifyWake;
  static constexpr int kNotifyCapacity = 64;
  int m_notifyQueue[kNotifyCapacity] = {};
  int m_notifyHead = 0;
  int m_notifyCount = 0;
  bool m_interrupted = false;

  std::atomic<uint64_t> m_framesRendered{0};
  std::atomic<uint64_t> m_droppedNotifications{0};
  std::atomic<uint64_t> m_writes{0};
  std::atomic<uint64_t> m_staleFrames{0};
};

}  // namespace qarn::dsound
