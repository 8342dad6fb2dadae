/*
 * Keeps audio in a ring of bytes that a writer fills and a backend's thread plays. The writer gets
 * pointers from Lock, and Unlock marks the regions it touched fresh. Render copies from the play
 * cursor, puts silence where a region is stale, and queues a region's index once its last byte is
 * taken; WaitForNotification hands that index back to the writer. The cursor and the playing flag
 * share m_cursorMutex, while the queue has a mutex of its own.
 */
#include "platform/dsound/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qarn::dsound {

// A size that is not whole frames is rounded down: 1003 bytes at 4 per frame give 1000. Attach
// comes last because its thread may call back at once.
SoundBuffer::SoundBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<Backend> backend)
    : m_format(format),
      m_size(bytes / std::max<uint32_t>(1, format.BytesPerFrame()) * std::max<uint32_t>(1, format.BytesPerFrame())),
      m_ring(m_size, 0),
      m_backend(std::move(backend)) {
  m_backend->Attach(*this);
}

void SoundBuffer::ReplaceBackend(std::unique_ptr<Backend> backend) {
  // Joins the old thread first, so two backends never render from the one cursor.
  m_backend->Shutdown();
  m_backend = std::move(backend);
  m_backend->Attach(*this);
}

SoundBuffer::~SoundBuffer() {
  Interrupt();
  // The backend's thread uses the ring and the mutexes, so it must be joined before the members
  // are destroyed.
  m_backend->Shutdown();
}

void SoundBuffer::SetNotificationPositions(const std::vector<uint32_t>& positions) {
  std::vector<uint32_t> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t position : sorted) {
    if (position >= m_size) {
      throw std::out_of_range("Notification position outside the buffer.");
    }
  }
  std::scoped_lock lock(m_cursorMutex);
  // Kept in the caller's order, since WaitForNotification returns indexes into that list.
  m_positions = positions;
  m_fresh = std::make_unique<std::atomic<bool>[]>(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    m_fresh[i] = false;
  }
}

void SoundBuffer::Play() {
  {
    std::scoped_lock lock(m_cursorMutex);
    m_playing = true;
  }
  // Called after m_cursorMutex is released: PacedBackend calls IsPlaying() from here, which takes
  // that mutex itself.
  m_backend->PlayingChanged();
}

void SoundBuffer::Stop() {
  {
    std::scoped_lock lock(m_cursorMutex);
    m_playing = false;
  }
  m_backend->PlayingChanged();
}

bool SoundBuffer::IsPlaying() const {
  std::scoped_lock lock(m_cursorMutex);
  return m_playing;
}

uint32_t SoundBuffer::GetCurrentPosition() const {
  std::scoped_lock lock(m_cursorMutex);
  return m_cursor;
}

void SoundBuffer::SetCurrentPosition(uint32_t offset) {
  std::scoped_lock lock(m_cursorMutex);
  const uint32_t frame = m_format.BytesPerFrame();
  m_cursor = (offset % m_size) / frame * frame;
}

// Takes no mutex and copies nothing. A span past the end is split: in a 1000-byte ring, 300 bytes
// at 900 become 100 there and 200 at the start.
SoundBuffer::Region SoundBuffer::Lock(uint32_t offset, uint32_t bytes) {
  if (offset >= m_size || bytes > m_size) {
    throw std::out_of_range("Lock outside the sound buffer.");
  }
  Region region;
  region.offset = offset;
  region.data = m_ring.data() + offset;
  region.bytes = std::min(bytes, m_size - offset);
  if (region.bytes < bytes) {
    region.data2 = m_ring.data();
    region.bytes2 = bytes - region.bytes;
  }
  return region;
}

void SoundBuffer::Unlock(const Region& region, uint32_t bytesWritten) {
  if (bytesWritten == 0) {
    return;
  }
  ++m_writes;
  if (m_positions.empty()) {
    return;
  }
  // Every region whose bytes the write touched is fresh again.
  const uint32_t first = region.offset;
  // The last byte touched, wrapped: 300 bytes from 900 in a 1000-byte ring end at 199. With
  // positions 499 and 999, that freshens region 1, then region 0.
  const uint32_t last = (region.offset + bytesWritten - 1) % m_size;
  int index = RegionOf_(first);
  const int lastIndex = RegionOf_(last);
  for (size_t guard = 0; guard <= m_positions.size(); ++guard) {
    m_fresh[static_cast<size_t>(index)] = true;
    if (index == lastIndex) {
      break;
    }
    index = (index + 1) % static_cast<int>(m_positions.size());
  }
}

bool SoundBuffer::SetVolume(long hundredthsDb) {
  if (hundredthsDb < kVolumeMin || hundredthsDb > kVolumeMax) {
    return false;
  }
  m_volume = hundredthsDb;
  // Converts hundredths of a decibel to a 16.16 factor: -600 gives about 0.501, stored as 32846,
  // while 0 gives exactly 65536, which Render treats as a plain copy.
  const double gain = hundredthsDb <= kVolumeMin ? 0.0 : std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0);
  m_gainQ16 = static_cast<int32_t>(std::lround(gain * 65536.0));
  return true;
}

long SoundBuffer::GetVolume() const { return m_volume; }

int SoundBuffer::WaitForNotification() {
  std::unique_lock lock(m_notifyMutex);
  m_notifyWake.wait(lock, [this] { return m_interrupted || m_notifyCount > 0; });
  if (m_interrupted) {
    return -1;
  }
  const int index = m_notifyQueue[m_notifyHead];
  m_notifyHead = (m_notifyHead + 1) % kNotifyCapacity;
  --m_notifyCount;
  return index;
}

void SoundBuffer::Interrupt() {
  {
    std::scoped_lock lock(m_notifyMutex);
    m_interrupted = true;
  }
  m_notifyWake.notify_all();
}

void SoundBuffer::PushNotification_(int index) {
  {
    std::scoped_lock lock(m_notifyMutex);
    // A full queue drops the newest entry rather than wait, since Render calls this with
    // m_cursorMutex held.
    if (m_notifyCount == kNotifyCapacity) {
      ++m_droppedNotifications;
      return;
    }
    m_notifyQueue[(m_notifyHead + m_notifyCount) % kNotifyCapacity] = index;
    ++m_notifyCount;
  }
  m_notifyWake.notify_one();
}

int SoundBuffer::RegionOf_(uint32_t offset) const {
  // Region i ends at position i (inclusive) and starts after the one before it.
  int best = -1;
  uint32_t bestDistance = UINT32_MAX;
  for (size_t i = 0; i < m_positions.size(); ++i) {
    // Forward distance to the position, across the wrap: with positions 49 and 149 in a 200-byte
    // ring, offset 160 is 89 from the first and 189 from the second, so it lies in region 0.
    const uint32_t distance = (m_positions[i] + m_size - offset) % m_size;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

size_t SoundBuffer::Render(uint8_t* out, size_t frames) {
  const uint32_t frameBytes = m_format.BytesPerFrame();
  std::scoped_lock lock(m_cursorMutex);
  if (!m_playing) {
    return 0;
  }
  const int32_t gain = m_gainQ16;
  size_t remaining = frames * frameBytes;
  uint8_t* destination = out;
  while (remaining > 0) {
    // One chunk: up to the end of the current region or of the buffer.
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(remaining, m_size - m_cursor));
    int region = -1;
    if (!m_positions.empty()) {
      region = RegionOf_(m_cursor);
      const uint32_t toEnd = m_positions[static_cast<size_t>(region)] - m_cursor + 1;
      // When the region's end lies behind the cursor, the region wraps and toEnd does not apply:
      // the chunk may run to the ring's end, and the region goes on from offset 0.
      if (m_positions[static_cast<size_t>(region)] >= m_cursor) {
        chunk = std::min(chunk, toEnd);
      }
    }
    const bool stale = region >= 0 && !m_fresh[static_cast<size_t>(region)];
    if (stale) {
      m_staleFrames += chunk / frameBytes;
    }
    if (stale || gain == 0) {
      std::memset(destination, 0, chunk);
    } else if (gain == 65536 || m_format.bitsPerSample != 16) {
      std::memcpy(destination, m_ring.data() + m_cursor, chunk);
    } else {
      const uint8_t* source = m_ring.data() + m_cursor;
      for (uint32_t i = 0; i + 1 < chunk; i += 2) {
        const int32_t sample = static_cast<int16_t>(static_cast<uint16_t>(source[i] | (source[i + 1] << 8)));
        const int32_t scaled = (sample * gain + 32768) >> 16;
        destination[i] = static_cast<uint8_t>(scaled & 0xFF);
        destination[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
      }
    }
    destination += chunk;
    remaining -= chunk;
    const uint32_t previous = m_cursor;
    m_cursor = (m_cursor + chunk) % m_size;
    if (region >= 0) {
      const uint32_t end = m_positions[static_cast<size_t>(region)];
      // The chunk ended on the region's last byte: the region has played.
      if (previous <= end && previous + chunk > end) {
        m_fresh[static_cast<size_t>(region)] = false;
        PushNotification_(region);
      }
    }
  }
  m_framesRendered += frames;
  return frames;
}

}  // namespace qarn::dsound
