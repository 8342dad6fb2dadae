#pragma once
// The platform-neutral part of an audio output. It fills one device buffer at a
// time from its player (the pitch and tempo filter), writes silence and stops at a
// caesura, stops at the end of the content or runs on into the next song when the
// song is attacca, keeps the output's state flags, orders start, pause, seek and
// stop against each other, and recovers from errors thrown while samples are read.
//
// Threads: FillOutputBuffer runs on the platform output's fill thread; Start, Pause,
// Stop, seek and volume come from the player's threads. Lock order inside a fill: the
// player's seek lock, then the state lock (taken per flag access, never across a
// call out), then whatever the player takes.

#include <mutex>
#include <string>

#include "audio/audio_player_output_interface.h"
#include "audio/audio_sample_output_interface.h"
#include "audio/qarn_audio_buffer.h"
#include "kit/flag.h"

namespace qarn_audio {

class AudioSampleOutput : public AudioSampleOutputInterface {
 public:
  ~AudioSampleOutput() override = default;

  void FillOutputBuffers() override;
  long long GetElapsedSampleCount() const override;
  bool GetOutputShouldRun() const override;
  void Pause() override;
  void ResetOutput() override;
  void Start() override;
  bool Stop(bool waitUntilStopped) override;
  kit::Flag& SetAndRetrieveSeekFlag() override;
  void PrepareForExit() override;
  bool GetOutputIsRunning() const override;
  bool IsCompatibleWithContent(const AudioSampleContent& content, std::string& reason) const override;

 protected:
  explicit AudioSampleOutput(AudioPlayerOutputInterface& player);

  // Hooks of the platform output.
  virtual long long GetElapsedSampleCountImpl() const = 0;
  virtual void DoOutputEnqueueBuffer(QarnAudioBuffer& buffer) = 0;
  virtual void DoOutputFillBuffers() = 0;
  virtual void DoOutputPause() = 0;
  virtual void DoOutputReset() = 0;
  virtual void DoOutputStart() = 0;
  // true: stop now and reset; false: play out what has been enqueued, then stop.
  virtual void StopAudioOutputQueue(bool immediately) = 0;

  // Fills one device buffer from the player (fill thread).
  void FillOutputBuffer(QarnAudioBuffer& buffer);
  void OnActualPlaybackStart();
  // The device has stopped while the output was running.
  void OnActualPlaybackStop();
  // Writes `frames` zero frames and stops after them.
  void OnCaesura(QarnAudioBuffer& buffer, long long frames);
  void ClearFlagsForErrorHandling();

  AudioPlayerOutputInterface& Player() { return m_player; }

  bool GetIsBuffered() const;
  void SetIsBuffered(bool value);
  bool GetIsResetting() const;
  void SetIsResetting(bool value);
  bool GetIsStopping() const;
  void SetIsStopping(bool value);
  bool GetStopIsAsynchronous() const;
  void SetStopIsAsynchronous(bool value);
  bool GetNotifyOnStop() const;
  void SetNotifyOnStop(bool value);
  void SetOutputIsRunning(bool value);
  void SetOutputShouldRun(bool value);

 private:
  enum class FillEnd { None, EndReached, Caesura };

  // The output may fill now (not stopping, not resetting, fill enabled).
  bool CanRun_() const;
  // Waits until none of `waitFor` is raised by another thread, then raises `own`;
  // the test and the raise are one step against the other raisers.
  void WaitAndRaise_(kit::Flag& own, const std::string& subject, kit::Flag& first, kit::Flag& second);
  // One buffer under the seek lock; returns what should happen once it is released.
  FillEnd FillUnderSeekLock_(QarnAudioBuffer& buffer);
  bool IncrementalReadSamplesRecoverOnError_(QarnAudioBuffer& buffer, long long frames, long long& framesRead,
                                             long long& bytesWritten);
  bool IncrementalReadSamples_(QarnAudioBuffer& buffer, long long frames, long long& framesRead,
                               long long& bytesWritten);
  bool Recover_(const std::string& prefix, long long sampleIndex, long long framesReadBefore,
                long long bytesWrittenBefore, QarnAudioBuffer& buffer, long long frames, long long& framesRead,
                long long& bytesWritten);
  static void ZeroFill_(QarnAudioBuffer& buffer, long long frames, long long& framesRead, long long& bytesWritten);

  AudioPlayerOutputInterface& m_player;
  mutable std::recursive_mutex m_stateMutex;
  bool m_outputIsRunning = false;
  bool m_isBuffered = false;
  bool m_isResetting = false;
  bool m_outputShouldRun = false;
  bool m_isStopping = false;
  bool m_notifyOnStop = true;
  bool m_stopIsAsynchronous = false;
  bool m_fillEnabled = false;
  kit::Flag m_startingFlag;
  kit::Flag m_stoppingFlag;
  kit::Flag m_seekFlag;
  // Serialises the test-and-raise of the three flags.
  std::mutex m_flagsMutex;
  int m_recoveryAttempts = 0;
  bool m_recoveryAlternation = false;
  // "Unrecoverable error in audio." is reported once per start.
  bool m_unrecoverableReported = false;
};

}  // namespace qarn_audio
