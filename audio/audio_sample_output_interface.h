#pragma once
// An audio output: the device end of the pull chain. The player calls it from its
// own threads (start, stop, pause, reset, volume, seek flag, elapsed count).

#include <string>

#include "audio/volume_type.h"
#include "kit/flag.h"

namespace qarn_audio {

class AudioSampleContent;

class AudioSampleOutputInterface {
 public:
  virtual ~AudioSampleOutputInterface() = default;

  // Primes the device buffers before a start.
  virtual void FillOutputBuffers() = 0;
  // Frames played since the last reset, never negative.
  virtual long long GetElapsedSampleCount() const = 0;
  virtual unsigned int GetSampleRateHz() const = 0;
  // A start has been asked for and no stop since.
  virtual bool GetOutputShouldRun() const = 0;
  // Stops the device and keeps the position.
  virtual void Pause() = 0;
  // Empties the device buffers and restarts the elapsed count.
  virtual void ResetOutput() = 0;
  virtual void Start() = 0;
  // With true, returns only once the device has stopped. True when no longer running.
  virtual bool Stop(bool waitUntilStopped) = 0;
  // Raises the seek flag and returns it; the caller lowers it when its seek is done.
  virtual kit::Flag& SetAndRetrieveSeekFlag() = 0;
  // Forbids any further filling before shut-down.
  virtual void PrepareForExit() = 0;
  // Sets one volume factor; false when the device refuses (the factors stay).
  virtual bool SetVolume(double value, VolumeType type);
  virtual bool SetVolume(double value);
  virtual double GetVolume(VolumeType type);
  virtual double GetVolume();
  // Moves the output to another device; throws std::runtime_error "Not Implemented."
  // where the output cannot move.
  virtual void SetOutputDeviceByUid(const char* endpointId);
  // The device is actually playing.
  virtual bool GetOutputIsRunning() const = 0;
  // The content's rate, bits and channels match this output; otherwise false with the
  // reason written to `reason`.
  virtual bool IsCompatibleWithContent(const AudioSampleContent& content, std::string& reason) const = 0;
  virtual unsigned char GetChannelCount() const = 0;
  virtual unsigned char GetBitsPerChannel() const = 0;
  // Bytes per frame.
  virtual unsigned char GetBytesPerSample() const = 0;
};

}  // namespace qarn_audio
