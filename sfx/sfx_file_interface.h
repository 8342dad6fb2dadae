#pragma once
// A decoded sound held in memory with its format. Data and format may be read only
// once the source is ready; before that Read() is an empty range and the format
// getters give 0. A source that cannot be decoded ends failed, with a text, and
// never becomes ready. Waiters are woken either way.

#include <chrono>
#include <string>
#include <utility>

namespace qarn::audio {

class SfxFileInterface {
 public:
  virtual ~SfxFileInterface() = default;
  virtual std::pair<const char*, const char*> Read() const = 0;
  // Seconds.
  virtual float Duration() const = 0;
  virtual unsigned int ChannelCount() const = 0;
  // Frames per second.
  virtual double SampleRate() const = 0;
  virtual std::string Path() const = 0;
  virtual int BitsPerSample() const = 0;

  virtual bool IsReady() const = 0;
  virtual bool IsFailed() const = 0;
  // Why the source failed; empty otherwise.
  virtual std::string ErrorText() const = 0;
  // Blocks until the source is ready or failed, or the timeout passes; true when it
  // settled. A user's audio file decodes through its owner thread's event loop, so
  // that thread must not be the one waiting.
  virtual bool WaitUntilSettled(std::chrono::milliseconds timeout) const = 0;
};

}  // namespace qarn::audio
