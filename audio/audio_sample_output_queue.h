#pragma once
// The device side of the audio output: one looping sound buffer of three 100 ms
// segments and the two threads that feed it. The notify thread waits for the play
// cursor to pass the end of a segment and queues that segment's number; the fill
// thread takes numbers from the queue and refills those segments from the owner
// (data, or zeros once write silence is set). When the segment that last received
// data has played, the fill thread stops the buffer and tells the owner.
//
// Neither thread allocates or logs on its way round: the segment buffers and the
// queue of finished segments are made at construction.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/qarn_audio_buffer_impl.h"
#include "platform/dsound/open_sound_buffer.h"
#include "platform/dsound/sound_buffer.h"
#include "platform/dsound/wave_format.h"

namespace qarn_audio {

class AudioSampleOutputImpl;

class AudioSampleOutputQueue {
 public:
  using DeviceOpener =
      std::function<std::unique_ptr<qarn::dsound::SoundBuffer>(const qarn::dsound::WaveFormat&, uint32_t bytes)>;
  // The devices the output can move to. Without `list` it knows only the device it
  // was opened on.
  struct Endpoints {
    std::string current;  // the id of the device the opener opens
    std::function<std::vector<qarn::dsound::Endpoint>()> list;  // the default first
    std::function<std::unique_ptr<qarn::dsound::Backend>(const qarn::dsound::WaveFormat&, const std::string& id)>
        open;
  };

  // Opens the device and starts both threads.
  AudioSampleOutputQueue(AudioSampleOutputImpl& owner, const qarn::dsound::WaveFormat& format,
                         const DeviceOpener& openDevice, Endpoints endpoints = {});
  // Ends and joins both threads, then closes the device.
  ~AudioSampleOutputQueue();
  AudioSampleOutputQueue(const AudioSampleOutputQueue&) = delete;
  AudioSampleOutputQueue& operator=(const AudioSampleOutputQueue&) = delete;

  // Ends both threads and joins them; nothing is filled or started afterwards. Must
  // not be called from either thread. Idempotent.
  void ExitThreads();

  void RefillAllWithData();
  void SetLastEnqueuedSegment(int segment);
  void Start();
  // Stops the buffer; with `reset` the position and counters start again from 0;
  // with `notice` the owner hears of the stop (when it was running).
  void Stopping(bool reset, bool notice);
  void SetWriteSilence();
  long long GetElapsedFrames() const;
  bool SetDeviceVolume(long hundredthsDb);
  std::string GetDeviceName() const;
  // Looks the id up among the endpoints (the default when it names none) and plays
  // there from the next start; a running output keeps its device until then. Returns
  // the chosen endpoint's name. Lists devices: not for the audio threads.
  std::string SelectEndpoint(const std::string& id);
  // The id of the device playing now (tests).
  std::string CurrentEndpoint() const;

  uint32_t GetSegmentBytes() const { return m_segmentBytes; }
  static constexpr int kSegmentCount = 3;

 private:
  void FillThread_();
  void NotifyThread_();
  void Refill_(int segment, bool withData);

  // Opens the pending endpoint, if one is chosen and the device is stopped.
  std::unique_ptr<qarn::dsound::Backend> OpenPendingEndpoint_(std::string& id);

  AudioSampleOutputImpl& m_owner;
  const qarn::dsound::WaveFormat m_format;
  const Endpoints m_endpoints;
  const uint32_t m_bytesPerFrame;
  const uint32_t m_segmentBytes;
  std::unique_ptr<qarn::dsound::SoundBuffer> m_device;
  std::vector<QarnAudioBufferImpl> m_segments;

  // Guards the counters, write silence, exiting and the device's start and stop.
  mutable std::recursive_mutex m_queueLock;
  bool m_writeSilence = true;
  uint32_t m_segmentsPlayed = 0;
  int m_lastEnqueuedSegment = 0;
  bool m_exiting = false;
  std::string m_endpointId;
  std::optional<std::string> m_pendingEndpointId;

  // The finished segments, a fixed ring.
  std::mutex m_finishedMutex;
  std::condition_variable m_finishedWake;
  static constexpr int kFinishedCapacity = 16;
  int m_finished[kFinishedCapacity] = {};
  int m_finishedHead = 0;
  int m_finishedCount = 0;
  bool m_threadsExit = false;

  std::thread m_fillThread;
  std::thread m_notifyThread;
};

}  // namespace qarn_audio
