/*
 * Plays the owner's audio through a looping device buffer. Finished segment numbers pass from
 * NotifyThread_ through the m_finished ring to FillThread_, which has Refill_ write new frames or
 * zeros into the device, or calls Stopping. m_queueLock covers the state shared with Start,
 * Stopping and GetElapsedFrames; m_finishedMutex covers the ring and its exit flag. A newly
 * selected endpoint waits in m_pendingEndpointId until a Start finds the device stopped. Both
 * threads use the device, so ExitThreads has to run before it is closed.
 */
#include "audio/audio_sample_output_queue.h"

#include <cstring>
#include <stdexcept>

#include "audio/audio_sample_output_impl.h"
#include "core/qarn_log_exception.h"
#include "kit/cout_buffer.h"
#include "kit/thread_names.h"
#include "platform/mme/thread_priority.h"

namespace qarn_audio {

namespace {
constexpr const char* kSourcePath = "audio/Sources/win32/audio_sample_output_impl";

// A tenth of a second of frames, the rate divided first as the segment arithmetic
// has always done.
uint32_t SegmentBytes(const qarn::dsound::WaveFormat& format) {
  // Dividing first keeps a segment to whole frames: 11025 Hz with 4-byte frames gives 1102 x 4 =
  // 4408 bytes, where multiplying first would give 4410, which is not a multiple of 4.
  return format.sampleRateHz / (1000 / 100) * format.BytesPerFrame();
}
}  // namespace

AudioSampleOutputQueue::AudioSampleOutputQueue(AudioSampleOutputImpl& owner, const qarn::dsound::WaveFormat& format,
                                               const DeviceOpener& openDevice, Endpoints endpoints)
    : m_owner(owner),
      m_format(format),
      m_endpoints(std::move(endpoints)),
      m_bytesPerFrame(format.BytesPerFrame()),
      m_segmentBytes(SegmentBytes(format)),
      m_endpointId(m_endpoints.current) {
  m_device = openDevice(format, kSegmentCount * m_segmentBytes);
  std::vector<uint32_t> positions;
  for (int i = 0; i < kSegmentCount; ++i) {
    m_segments.emplace_back(m_segmentBytes, static_cast<uint8_t>(i));
    // The last byte of each segment: with 17640-byte segments the positions are 17639, 35279 and
    // 52919.
    positions.push_back(static_cast<uint32_t>(i + 1) * m_segmentBytes - 1);
  }
  m_device->SetNotificationPositions(positions);
  // The threads start last because they use the device, the segments and the ring from their first
  // pass.
  m_fillThread = std::thread([this] { FillThread_(); });
  m_notifyThread = std::thread([this] { NotifyThread_(); });
}

AudioSampleOutputQueue::~AudioSampleOutputQueue() {
  ExitThreads();
  m_device.reset();
}

// The flags change under their mutexes, so the fill thread cannot test m_threadsExit just before
// it is set and then sleep through the wake. The notify thread blocks in the device and not on the
// condition variable, hence the Interrupt. The joinable checks let a second call, such as the
// destructor's, pass straight through.
void AudioSampleOutputQueue::ExitThreads() {
  {
    std::scoped_lock lock(m_queueLock);
    m_exiting = true;
  }
  {
    std::scoped_lock lock(m_finishedMutex);
    m_threadsExit = true;
  }
  m_finishedWake.notify_all();
  if (m_device) {
    m_device->Interrupt();
  }
  if (m_fillThread.joinable()) {
    m_fillThread.join();
  }
  if (m_notifyThread.joinable()) {
    m_notifyThread.join();
  }
}

void AudioSampleOutputQueue::NotifyThread_() {
  kit::threadNames.SetNameOfCurrentThread("audio_notify");
  qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest);
  try {
    for (;;) {
      const int segment = m_device->WaitForNotification();
      if (segment < 0) {
        return;
      }
      {
        std::scoped_lock lock(m_queueLock);
        // Counted even when the ring below is full, so the elapsed count does not depend on the
        // fill thread keeping up.
        ++m_segmentsPlayed;
      }
      {
        std::scoped_lock lock(m_finishedMutex);
        if (m_finishedCount < kFinishedCapacity) {
          // The free slot follows the queued ones round the ring: head 14 with 3 queued gives 17 %
          // 16 = slot 1.
          m_finished[(m_finishedHead + m_finishedCount) % kFinishedCapacity] = segment;
          ++m_finishedCount;
        }
      }
      m_finishedWake.notify_one();
    }
  } catch (const std::exception& error) {
    // An exception leaving a thread function would end the program through std::terminate, so it
    // is logged here and just this thread ends.
    QarnLogException(error.what(), kSourcePath, 114);
  } catch (...) {
    QarnLogException("Unknown exception.", kSourcePath, 114);
  }
}

void AudioSampleOutputQueue::FillThread_() {
  kit::threadNames.SetNameOfCurrentThread("audio_fill");
  qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest);
  try {
    for (;;) {
      int segment = 0;
      {
        std::unique_lock lock(m_finishedMutex);
        m_finishedWake.wait(lock, [this] { return m_threadsExit || m_finishedCount > 0; });
        // Exit wins over segments that are still queued.
        if (m_threadsExit) {
          return;
        }
        segment = m_finished[m_finishedHead];
        m_finishedHead = (m_finishedHead + 1) % kFinishedCapacity;
        --m_finishedCount;
      }
      bool lastPlayed = false;
      bool silence = false;
      {
        std::scoped_lock lock(m_queueLock);
        lastPlayed = segment == m_lastEnqueuedSegment;
        silence = m_writeSilence;
      }
      if (lastPlayed) {
        // No reset here: position and counters stay, so the elapsed count still stands after the
        // audio has run out.
        Stopping(false, true);
      } else {
        // Runs without m_queueLock, so a slow fill by the owner does not hold up Stopping or
        // GetElapsedFrames.
        Refill_(segment, !silence);
      }
    }
  } catch (const std::exception& error) {
    QarnLogException(error.what(), kSourcePath, 105);
  } catch (...) {
    QarnLogException("Unknown exception.", kSourcePath, 105);
  }
}

void AudioSampleOutputQueue::Refill_(int segment, bool withData) {
  if (segment < 0 || segment >= kSegmentCount) {
    throw std::out_of_range("Audio output segment out of range.");
  }
  QarnAudioBufferImpl& buffer = m_segments[static_cast<size_t>(segment)];
  uint32_t bytes = 0;
  if (withData) {
    // Cleared first, so that a fill which adds nothing leaves the whole segment silent.
    buffer.SetByteCount(0);
    m_owner.FillOutputBuffer(buffer);
    bytes = buffer.GetByteCount();
  }
  const auto region = m_device->Lock(static_cast<uint32_t>(segment) * m_segmentBytes, m_segmentBytes);
  // Offset and length are whole segments inside the ring, so one region is expected; the copying
  // below handles just the first.
  if (region.bytes2 != 0) {
    throw std::logic_error("Audio output segment lock wrapped.");
  }
  if (withData) {
    std::memcpy(region.data, buffer.GetData(), bytes);
    // What the fill did not write must not replay an older pass of the ring.
    std::memset(region.data + bytes, 0, region.bytes - bytes);
  } else {
    std::memset(region.data, 0, region.bytes);
  }
  m_device->Unlock(region, region.bytes);
}

void AudioSampleOutputQueue::RefillAllWithData() {
  for (int segment = 0; segment < kSegmentCount; ++segment) {
    Refill_(segment, true);
  }
}

void AudioSampleOutputQueue::SetLastEnqueuedSegment(int segment) {
  std::scoped_lock lock(m_queueLock);
  m_lastEnqueuedSegment = segment;
}

std::unique_ptr<qarn::dsound::Backend> AudioSampleOutputQueue::OpenPendingEndpoint_(std::string& id) {
  {
    std::scoped_lock lock(m_queueLock);
    if (!m_pendingEndpointId || !m_endpoints.open || m_device->IsPlaying()) {
      return nullptr;
    }
    // Copied out so that Start can tell whether the choice is still the same once the device is
    // open.
    id = *m_pendingEndpointId;
  }
  // Outside the lock: opening a device may take a while.
  return m_endpoints.open(m_format, id);
}

void AudioSampleOutputQueue::Start() {
  std::string nextId;
  // Opened before the lock is taken, so the conditions are checked once more below; a backend that
  // no longer fits is destroyed on return.
  std::unique_ptr<qarn::dsound::Backend> next = OpenPendingEndpoint_(nextId);
  {
    std::scoped_lock lock(m_queueLock);
    if (m_exiting) {
      kit::CoutBuffer() << "Warning: "
                        << "qarn_audio::AudioSampleOutputQueue::Play"
                        << " after destructor has begun. " << kSourcePath << " " << 234 << kit::endl;
      return;
    }
    // Unless another choice came meanwhile (then the next start takes that one).
    if (next && m_pendingEndpointId == nextId && !m_device->IsPlaying()) {
      m_device->ReplaceBackend(std::move(next));
      m_endpointId = nextId;
      m_pendingEndpointId.reset();
    }
    // Cleared before Play, so the first segment to finish is refilled with data and not with
    // zeros.
    m_writeSilence = false;
    m_device->Play();
  }
  m_owner.OnActualPlaybackStart();
}

void AudioSampleOutputQueue::Stopping(bool reset, bool notice) {
  {
    std::scoped_lock lock(m_queueLock);
    m_device->Stop();
    // Segment numbers still in the queue then fetch no more data from the owner.
    m_writeSilence = true;
    if (reset) {
      m_segmentsPlayed = 0;
      {
        // The one place that holds both mutexes; code that needs both must keep this order,
        // m_queueLock first. Emptying the ring drops numbers from before the reset, which would
        // otherwise be handled as segments of the next run.
        std::scoped_lock finishedLock(m_finishedMutex);
        m_finishedCount = 0;
        m_finishedHead = 0;
      }
      m_device->SetCurrentPosition(0);
    }
  }
  if (notice && m_owner.GetOutputIsRunning()) {
    m_owner.OnActualPlaybackStop();
  }
}

void AudioSampleOutputQueue::SetWriteSilence() {
  std::scoped_lock lock(m_queueLock);
  m_writeSilence = true;
}

// The cursor can be in a new segment before the notify thread has counted the old one, so the
// count is moved up until it agrees with the cursor, by at most two steps. With 17640-byte
// segments of 4410 frames, cursor 20000 and 3 played: the cursor is in segment 1, 3 % 3 is 0, so
// played becomes 4, and the result is 2360 / 4 + 4 x 4410 = 18230 frames.
long long AudioSampleOutputQueue::GetElapsedFrames() const {
  std::scoped_lock lock(m_queueLock);
  const uint32_t cursor = m_device->GetCurrentPosition();
  const uint32_t current = cursor / m_segmentBytes;
  uint32_t played = m_segmentsPlayed;
  if (played == 0) {
    return cursor / m_bytesPerFrame;
  }
  while (played % kSegmentCount != current) {
    ++played;
  }
  const uint32_t framesPerSegment = m_segmentBytes / m_bytesPerFrame;
  // The device counts in 32 bits and starts again at 0 after every reset.
  return static_cast<uint32_t>((cursor % m_segmentBytes) / m_bytesPerFrame + played * framesPerSegment);
}

bool AudioSampleOutputQueue::SetDeviceVolume(long hundredthsDb) {
  std::scoped_lock lock(m_queueLock);
  return m_device->SetVolume(hundredthsDb);
}

std::string AudioSampleOutputQueue::GetDeviceName() const {
  std::scoped_lock lock(m_queueLock);
  return m_device->DeviceName();
}

std::string AudioSampleOutputQueue::SelectEndpoint(const std::string& id) {
  std::vector<qarn::dsound::Endpoint> endpoints;
  if (m_endpoints.list) {
    endpoints = m_endpoints.list();
  }
  std::scoped_lock lock(m_queueLock);
  if (endpoints.empty()) {
    endpoints.push_back({m_endpointId, m_device->DeviceName()});
  }
  const qarn::dsound::Endpoint& chosen = qarn::dsound::ChooseEndpoint(endpoints, id);
  if (chosen.id == m_endpointId) {
    // Choosing the device already in use withdraws a move chosen earlier.
    m_pendingEndpointId.reset();
  } else {
    m_pendingEndpointId = chosen.id;
  }
  return chosen.name;
}

std::string AudioSampleOutputQueue::CurrentEndpoint() const {
  std::scoped_lock lock(m_queueLock);
  return m_endpointId;
}

}  // namespace qarn_audio
