#pragma once
// Error types of the audio engine. Each carries the system's message text; callers
// catch the library's base to handle any audio failure.

#include <exception>
#include <stdexcept>
#include <string>

namespace qarn_audio {

// An audio device call failed.
class QARNAudioError : public std::runtime_error {
 public:
  explicit QARNAudioError(const std::string& message) : std::runtime_error(message) {}
};

// An Ogg Vorbis stream cannot be opened or decoded.
class OggVorbisDecodeError : public QARNAudioError {
 public:
  explicit OggVorbisDecodeError(const std::string& message) : QARNAudioError(message) {}
};

// An audio file cannot be opened, is too small, or holds audio the engine cannot play.
class AudioSampleContentError : public QARNAudioError {
 public:
  explicit AudioSampleContentError(const std::string& message) : QARNAudioError(message) {}
};

class SampleCountError : public QARNAudioError {
 public:
  explicit SampleCountError(const std::string& message) : QARNAudioError(message) {}
};

// Two sample counts at different tempo scales cannot be compared or combined.
class SampleCountComparisonError : public SampleCountError {
 public:
  explicit SampleCountComparisonError(const std::string& message) : SampleCountError(message) {}
};

// Reserved for precision loss in sample-count arithmetic.
class SampleCountPrecisionError : public SampleCountError {
 public:
  explicit SampleCountPrecisionError(const std::string& message) : SampleCountError(message) {}
};

// The tempo-scale map's reference point does not fit the query.
class ReferenceStateError : public std::logic_error {
 public:
  explicit ReferenceStateError(const std::string& message) : std::logic_error(message) {}
};

// A buffer read found the output stopping, resetting or not enabled; the fill gives
// up quietly, so it carries no message.
class IncrementalCannotRun : public std::exception {
 public:
  const char* what() const noexcept override { return "IncrementalCannotRun"; }
};

}  // namespace qarn_audio

// Thrown by the audio show player when a recovery would pass the end of the song.
class RecoveryReachedEndOfSong : public std::runtime_error {
 public:
  explicit RecoveryReachedEndOfSong(const std::string& message = "Recovery reached end of song")
      : std::runtime_error(message) {}
};
