#pragma once
// What plays a sound buffer: a backend owns the thread that takes frames from the
// buffer's play cursor (SoundBuffer::Render) at the pace of a device or a clock.

#include <string>

namespace qarn::dsound {

class SoundBuffer;

class Backend {
 public:
  virtual ~Backend() = default;
  // Starts the backend's thread over `buffer`, which outlives it. Called once.
  virtual void Attach(SoundBuffer& buffer) = 0;
  // The buffer started or stopped playing.
  virtual void PlayingChanged() = 0;
  // Ends and joins the thread; the buffer is not touched afterwards. Idempotent.
  virtual void Shutdown() = 0;
  // The device's name, for logs.
  virtual std::string Name() const = 0;
};

}  // namespace qarn::dsound
