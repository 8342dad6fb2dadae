/*
 * Turns the player's sample stream into filled device buffers and keeps start, pause, seek and
 * stop from overlapping. A fill passes from FillOutputBuffer through FillUnderSeekLock_ and the
 * recovery wrapper to IncrementalReadSamples_; what must follow, such as a stop, comes back up as
 * a FillEnd so that it happens outside the seek lock. Stop only begins the stop of a running
 * output, and OnActualPlaybackStop finishes it and informs the player. CanRun_ links the two
 * sides: fills test it, while Stop, ResetOutput and PrepareForExit make it false. Filling has to
 * be enabled by FillOutputBuffers first.
 */
#include "audio/audio_sample_output.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "audio/audio_errors.h"
#include "audio/audio_sample_content.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/format.h"
#include "kit/logging.h"

namespace qarn_audio {

namespace {
constexpr const char* kSourcePath = "audio/Sources/audio_sample_output";
constexpr int kMaxRecoveryAttempts = 5;
constexpr long long kFrameBytes = 4;  // fills always write stereo 16-bit frames
}  // namespace

AudioSampleOutput::AudioSampleOutput(AudioPlayerOutputInterface& player)
    : m_player(player),
      m_startingFlag("audioSampleOutputStartingFlag"),
      m_stoppingFlag("audioSampleOutputStoppingFlag"),
      m_seekFlag("audioSampleOutputSeekFlag") {}

// --- flags -----------------------------------------------------------------

bool AudioSampleOutput::GetIsBuffered() const {
  // Each accessor locks for its one field, so two calls in a row are two separate steps. Code that
  // must test or change several fields together takes the lock itself, as CanRun_ and
  // OnActualPlaybackStop do.
  std::scoped_lock lock(m_stateMutex);
  return m_isBuffered;
}
void AudioSampleOutput::SetIsBuffered(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_isBuffered = value;
}
bool AudioSampleOutput::GetIsResetting() const {
  std::scoped_lock lock(m_stateMutex);
  return m_isResetting;
}
void AudioSampleOutput::SetIsResetting(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_isResetting = value;
}
bool AudioSampleOutput::GetIsStopping() const {
  std::scoped_lock lock(m_stateMutex);
  return m_isStopping;
}
void AudioSampleOutput::SetIsStopping(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_isStopping = value;
}
bool AudioSampleOutput::GetStopIsAsynchronous() const {
  std::scoped_lock lock(m_stateMutex);
  return m_stopIsAsynchronous;
}
void AudioSampleOutput::SetStopIsAsynchronous(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_stopIsAsynchronous = value;
}
bool AudioSampleOutput::GetNotifyOnStop() const {
  std::scoped_lock lock(m_stateMutex);
  return m_notifyOnStop;
}
// A false value lasts for one stop: OnActualPlaybackStop skips the notice once and sets the field
// back to true.
void AudioSampleOutput::SetNotifyOnStop(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_notifyOnStop = value;
}
void AudioSampleOutput::SetOutputIsRunning(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_outputIsRunning = value;
}
void AudioSampleOutput::SetOutputShouldRun(bool value) {
  std::scoped_lock lock(m_stateMutex);
  m_outputShouldRun = value;
}
bool AudioSampleOutput::GetOutputShouldRun() const {
  std::scoped_lock lock(m_stateMutex);
  return m_outputShouldRun;
}
bool AudioSampleOutput::GetOutputIsRunning() const {
  std::scoped_lock lock(m_stateMutex);
  return m_outputIsRunning;
}

// The answer can be out of date once the lock is released, so the fill path asks again before each
// read and before enqueuing.
bool AudioSampleOutput::CanRun_() const {
  std::scoped_lock lock(m_stateMutex);
  return !m_isStopping && !m_isResetting && m_fillEnabled;
}

// A flag held by the calling thread does not block it: a thread that holds the seek flag can still
// call Stop, while other threads wait.
void AudioSampleOutput::WaitAndRaise_(kit::Flag& own, const std::string& subject, kit::Flag& first, kit::Flag& second) {
  kit::Flag* const waitFor[] = {&own, &first, &second};
  // After a wait all three flags are tested again, because another thread may have raised one of
  // them in the meantime.
  for (;;) {
    kit::Flag* blocker = nullptr;
    {
      std::scoped_lock lock(m_flagsMutex);
      for (kit::Flag* flag : waitFor) {
        // A past deadline tests without waiting: false only when another thread holds it.
        if (flag->IsRaised() && !flag->WaitUntil(std::chrono::steady_clock::time_point::min())) {
          blocker = flag;
          break;
        }
      }
      if (blocker == nullptr) {
        own.Raise(subject);
        return;
      }
    }
    // Never wait on one flag while holding what the others are raised under.
    blocker->Wait();
  }
}

// --- operations ------------------------------------------------------------

void AudioSampleOutput::FillOutputBuffers() {
  // Buffers left from an earlier fill are dropped first, together with the filter's state, so old
  // and new audio do not mix.
  if (GetIsBuffered()) {
    m_player.ResetFilter();
    ResetOutput();
  }
  {
    // Must come before the fill below: while filling is disabled, FillOutputBuffer returns at
    // once.
    std::scoped_lock lock(m_stateMutex);
    m_fillEnabled = true;
  }
  DoOutputFillBuffers();
  SetIsBuffered(true);
}

long long AudioSampleOutput::GetElapsedSampleCount() const {
  const long long elapsed = GetElapsedSampleCountImpl();
  return elapsed < 0 ? 0 : elapsed;
}

void AudioSampleOutput::Start() {
  WaitAndRaise_(m_startingFlag, "Start", m_seekFlag, m_stoppingFlag);
  // Lowered on every way out, also when the device refuses to start, so a later seek,
  // pause or stop never waits for a start that is over.
  struct LowerOnExit {
    kit::Flag& flag;
    ~LowerOnExit() { flag.LowerIfRaised(); }
  } lowerOnExit{m_startingFlag};
  {
    std::scoped_lock lock(m_stateMutex);
    m_unrecoverableReported = false;
  }
  // A running output keeps its buffered state and lowers the flag before the device call.
  // Otherwise the flag stays up during DoOutputStart until OnActualPlaybackStart or the end of
  // this method lowers it.
  if (GetOutputIsRunning()) {
    m_startingFlag.Lower();
  } else {
    SetOutputShouldRun(true);
    SetIsBuffered(false);
  }
  DoOutputStart();
}

// Shares the starting flag with Start, so a pause and a start on different threads wait for each
// other. Unlike Stop, it leaves m_outputShouldRun and m_fillEnabled as they are.
void AudioSampleOutput::Pause() {
  WaitAndRaise_(m_startingFlag, "Pause", m_seekFlag, m_stoppingFlag);
  struct LowerOnExit {
    kit::Flag& flag;
    ~LowerOnExit() { flag.LowerIfRaised(); }
  } lowerOnExit{m_startingFlag};
  DoOutputPause();
}

void AudioSampleOutput::ResetOutput() {
  // While this is true CanRun_ is false, so a fill that overlaps the device reset gives up instead
  // of enqueuing old samples.
  SetIsResetting(true);
  SetIsBuffered(false);
  DoOutputReset();
  SetIsResetting(false);
}

bool AudioSampleOutput::Stop(bool waitUntilStopped) {
  // If a stop is already under way, no second one is begun; the call goes straight to the optional
  // wait for the first.
  if (!m_stoppingFlag.IsRaised()) {
    WaitAndRaise_(m_stoppingFlag, "Stop", m_seekFlag, m_startingFlag);
    {
      // Done before the running test, so stopping an idle output also disables filling.
      std::scoped_lock lock(m_stateMutex);
      m_outputShouldRun = false;
      m_fillEnabled = false;
    }
    if (!GetOutputIsRunning()) {
      m_stoppingFlag.Lower();
      return true;
    }
    // From here the stopping flag stays raised after this method's own work; OnActualPlaybackStop
    // or ClearFlagsForErrorHandling lowers it.
    SetIsStopping(true);
    SetStopIsAsynchronous(!waitUntilStopped);
    StopAudioOutputQueue(waitUntilStopped);
  }
  if (waitUntilStopped) {
    m_stoppingFlag.Wait();
  }
  // After Stop(false) the device may still be playing out its queue, so false means "not stopped
  // yet", not failure.
  return !GetOutputIsRunning();
}

// The flag comes back raised and the caller has to lower it; until then Start, Pause and a new
// Stop on other threads wait.
kit::Flag& AudioSampleOutput::SetAndRetrieveSeekFlag() {
  WaitAndRaise_(m_seekFlag, "Seek", m_startingFlag, m_stoppingFlag);
  return m_seekFlag;
}

// A fill in progress notices the change at its next CanRun_ test and ends through
// IncrementalCannotRun.
void AudioSampleOutput::PrepareForExit() {
  std::scoped_lock lock(m_stateMutex);
  m_outputShouldRun = false;
  m_fillEnabled = false;
}

// Compares rate, bits and channels in that order and describes the first mismatch only; on success
// `reason` is left unchanged.
bool AudioSampleOutput::IsCompatibleWithContent(const AudioSampleContent& content, std::string& reason) const {
  if (GetSampleRateHz() != content.GetSampleRateHz()) {
    reason = kit::format("Output expected sample rate %0.1f kHz but content is %0.1f kHz.", GetSampleRateHz() / 1000.0,
                         content.GetSampleRateHz() / 1000.0);
    return false;
  }
  if (GetBitsPerChannel() != content.GetBitsPerChannel()) {
    reason = kit::format("Output expected %d bits per channel but content has %d bits per channel.",
                         static_cast<int>(GetBitsPerChannel()), static_cast<int>(content.GetBitsPerChannel()));
    return false;
  }
  if (GetChannelCount() != content.GetChannelCount()) {
    reason = kit::format("Output expected %d audio channels but content has %d channels.",
                         static_cast<int>(GetChannelCount()), static_cast<int>(content.GetChannelCount()));
    return false;
  }
  return true;
}

void AudioSampleOutput::OnActualPlaybackStart() {
  SetOutputIsRunning(true);
  // Start may have lowered the flag already, hence the conditional form.
  m_startingFlag.LowerIfRaised();
}

void AudioSampleOutput::OnActualPlaybackStop() {
  {
    // Raised without waiting for the other flags, because the device has already stopped. This
    // also covers stops that did not begin in Stop, such as a pause.
    std::scoped_lock lock(m_flagsMutex);
    m_stoppingFlag.Raise("OnActualPlaybackStop");
  }
  struct LowerOnExit {
    kit::Flag& flag;
    ~LowerOnExit() { flag.LowerIfRaised(); }
  } lowerOnExit{m_stoppingFlag};
  {
    std::scoped_lock lock(m_stateMutex);
    m_outputIsRunning = false;
    m_isBuffered = false;
    m_isStopping = false;
  }
  m_player.PauseAndClearApproachingStop();
  // An asynchronous stop let the queue play out, so filter and device are cleared here. For a
  // waiting stop, StopAudioOutputQueue(true) has already reset the device.
  if (GetStopIsAsynchronous()) {
    SetStopIsAsynchronous(false);
    m_player.ResetFilter();
    ResetOutput();
  }
  bool goOn = false;
  // At a caesura OnCaesuraStop takes the place of the ordinary stop notice, and its result decides
  // whether playback goes on.
  if (m_player.HasPendingCaesura() || m_player.GetFermataCanceledCaesura()) {
    goOn = m_player.OnCaesuraStop();
    SetNotifyOnStop(false);
  }
  if (GetNotifyOnStop()) {
    m_player.NotifyOutputHasStopped();
  } else {
    SetNotifyOnStop(true);
  }
  // Comes last, when the state fields and the notice setting are back in order, so the new
  // playback does not meet leftovers of the old one.
  if (goOn) {
    m_player.Play();
  }
}

// Pads the rest of the buffer with silence and counts it as written. With 4000 of 4410 frames
// read, it clears 410 * 4 = 1640 bytes from offset 16000 and sets framesRead to 4410. A full
// buffer is left alone.
void AudioSampleOutput::ZeroFill_(QarnAudioBuffer& buffer, long long frames, long long& framesRead,
                                  long long& bytesWritten) {
  if (framesRead < frames) {
    std::memset(buffer.GetData() + framesRead * kFrameBytes, 0,
                static_cast<size_t>((frames - framesRead) * kFrameBytes));
    bytesWritten += (frames - framesRead) * kFrameBytes;
    framesRead = frames;
  }
}

void AudioSampleOutput::OnCaesura(QarnAudioBuffer& buffer, long long frames) {
  long long framesRead = 0;
  long long bytesWritten = 0;
  ZeroFill_(buffer, frames, framesRead, bytesWritten);
  buffer.SetByteCount(static_cast<uint32_t>(bytesWritten));
  Stop(false);
}

// Clears the same fields as a finished stop but sends the player no notice. Lowering the flag
// releases a thread waiting in Stop(true).
void AudioSampleOutput::ClearFlagsForErrorHandling() {
  {
    std::scoped_lock lock(m_stateMutex);
    m_outputIsRunning = false;
    m_isBuffered = false;
    m_isStopping = false;
  }
  m_stoppingFlag.LowerIfRaised();
}

// --- filling ---------------------------------------------------------------

void AudioSampleOutput::FillOutputBuffer(QarnAudioBuffer& buffer) {
  if (!CanRun_()) {
    return;
  }
  FillEnd end = FillEnd::None;
  bool failed = true;
  try {
    end = FillUnderSeekLock_(buffer);
    failed = false;
  } catch (const IncrementalCannotRun&) {
    // Filling was disabled, or a stop or reset began, during the read. That is a normal end of a
    // fill, so nothing is logged or reported.
    return;
  } catch (const kit::KitAssertionError& error) {
    kit::CoutBuffer() << "Unrecoverable KitAssertionError: " << error.what() << kit::endl;
  } catch (const std::exception& error) {
    kit::CoutBuffer() << "Unrecoverable std::exception: " << error.what() << kit::endl;
  } catch (...) {
    kit::CoutBuffer() << "Unrecoverable non-standard exception" << kit::endl;
  }
  if (failed) {
    bool report = false;
    {
      std::scoped_lock lock(m_stateMutex);
      report = !m_unrecoverableReported;
      m_unrecoverableReported = true;
    }
    if (report) {
      notify::guiDispatcher.SendUnrecoverablePlaybackError("Unrecoverable error in audio.");
    }
    return;
  }
  // The stop and its notices come after the seek lock is released: a seek that holds
  // the seek flag and waits for the lock must be able to finish first.
  if (end == FillEnd::Caesura) {
    Stop(false);
  } else if (end == FillEnd::EndReached || m_player.HasPendingCaesura()) {
    // Also reached when a caesura turns up during the read: IncrementalReadSamples_ then pads the
    // buffer and returns false, so only the second query above finds it.
    m_player.NotifyApproachingStop();
    Stop(false);
    if (m_player.HasPendingCaesura()) {
      m_player.GUINotifyCaesura();
    }
  }
}

AudioSampleOutput::FillEnd AudioSampleOutput::FillUnderSeekLock_(QarnAudioBuffer& buffer) {
  std::scoped_lock seekLock(m_player.GetSeekLock());
  // A capacity of 17640 bytes gives 4410 frames; a remainder smaller than a frame is not used.
  const long long frames = static_cast<long long>(buffer.GetCapacity()) / kFrameBytes;
  long long framesRead = 0;
  long long bytesWritten = 0;
  if (m_player.HasPendingCaesura()) {
    ZeroFill_(buffer, frames, framesRead, bytesWritten);
    buffer.SetByteCount(static_cast<uint32_t>(bytesWritten));
    return FillEnd::Caesura;
  }
  bool endReached = false;
  while (framesRead < frames) {
    // The attempts are counted per piece, so an error early in the buffer does not use up the
    // retries of a later piece.
    m_recoveryAttempts = 0;
    // Reaching the end pads the buffer, which makes framesRead equal to frames and ends the loop;
    // true can therefore come only from the last pass.
    endReached = IncrementalReadSamplesRecoverOnError_(buffer, frames, framesRead, bytesWritten);
  }
  buffer.SetByteCount(static_cast<uint32_t>(bytesWritten));
  // Tested again because a stop or reset may have begun while samples were read; the buffer is
  // then not enqueued.
  if (bytesWritten > 0 && CanRun_()) {
    DoOutputEnqueueBuffer(buffer);
  }
  return endReached ? FillEnd::EndReached : FillEnd::None;
}

bool AudioSampleOutput::IncrementalReadSamplesRecoverOnError_(QarnAudioBuffer& buffer, long long frames,
                                                              long long& framesRead, long long& bytesWritten) {
  if (!CanRun_()) {
    // Thrown rather than returned, because a plain false would make the loop in FillUnderSeekLock_
    // call again.
    throw IncrementalCannotRun();
  }
  // Kept so that Recover_ can put the counts back to where this piece began.
  const long long framesReadBefore = framesRead;
  const long long bytesWrittenBefore = bytesWritten;
  const long long sampleIndex = m_player.GetSampleIndex();
  try {
    // What Recover_ throws leaves from inside a handler, so the sibling handlers below do not
    // catch it and it goes up to FillOutputBuffer.
    return IncrementalReadSamples_(buffer, frames, framesRead, bytesWritten);
  } catch (const IncrementalCannotRun&) {
    throw;
  } catch (const kit::KitAssertionError& error) {
    return Recover_(std::string("KitAssertionError: ") + error.what(), sampleIndex, framesReadBefore,
                    bytesWrittenBefore, buffer, frames, framesRead, bytesWritten);
  } catch (const RecoveryReachedEndOfSong& error) {
    kit::CoutBuffer() << error.what() << kit::endl;
    throw;
  } catch (const std::exception& error) {
    return Recover_(std::string("std::exception: ") + error.what(), sampleIndex, framesReadBefore, bytesWrittenBefore,
                    buffer, frames, framesRead, bytesWritten);
  } catch (...) {
    return Recover_("Non standard exception:", sampleIndex, framesReadBefore, bytesWrittenBefore, buffer, frames,
                    framesRead, bytesWritten);
  }
}

// Runs inside the handler of the failed read, so `throw;` passes that error on.
bool AudioSampleOutput::Recover_(const std::string& prefix, long long sampleIndex, long long framesReadBefore,
                                 long long bytesWrittenBefore, QarnAudioBuffer& buffer, long long frames,
                                 long long& framesRead, long long& bytesWritten) {
  // The count is tested before it is raised: failures that find 0 to 5 are retried, and one that
  // finds 6 is passed on.
  if (m_recoveryAttempts > kMaxRecoveryAttempts) {
    kit::LogException(prefix + "\nRecovery failed at sample index " + std::to_string(sampleIndex) + "\n", kSourcePath,
                      __LINE__);
    throw;
  }
  kit::LogException(prefix + "\nAttempting recovery at sample index " + std::to_string(sampleIndex) + "\n", kSourcePath,
                    __LINE__);
  // The retry then writes over the same part of the buffer instead of leaving a gap.
  framesRead = framesReadBefore;
  bytesWritten = bytesWrittenBefore;
  kit::CoutBuffer() << "Attempting recovery at " << sampleIndex << kit::endl;
  ++m_recoveryAttempts;
  // Switches between the two resets at each recovery. The switch is not reset per buffer, so a new
  // error begins with whichever reset was not used last.
  if (!m_recoveryAlternation) {
    m_recoveryAlternation = true;
    m_player.ResetForRecovery(sampleIndex, framesReadBefore);
  } else {
    m_recoveryAlternation = false;
    m_player.ResetForRecoveryAdvance(sampleIndex, framesReadBefore);
  }
  // The retry asks the player for its sample index again, so a position moved by the reset is
  // picked up.
  return IncrementalReadSamplesRecoverOnError_(buffer, frames, framesRead, bytesWritten);
}

bool AudioSampleOutput::IncrementalReadSamples_(QarnAudioBuffer& buffer, long long frames, long long& framesRead,
                                                long long& bytesWritten) {
  const long long remaining = frames - framesRead;
  SampleCountBase answer = m_player.GetNextReadSampleCount(SampleCountBase(remaining, 1.0L));
  if (answer.GetScaled() > remaining) {
    kit::CoutBuffer() << "ASSERTION_LOG (line:" << 977 << ") "
                      << "remainingToReadSampleCount > toReadSampleCount" << kit::endl;
    // Reading the grant would run past the buffer's end.
    answer.SetScaled(remaining);
  }
  if (m_player.HasPendingCaesura()) {
    if (answer.GetScaled() != 0) {
      kit::CoutBuffer() << "ASSERTION_LOG (line:" << 988 << ") "
                        << "remainingToReadSampleCount != 0, but HasPendingCaesura() is true" << kit::endl;
    }
    // The rest of the buffer becomes silence; this ends the loop in FillUnderSeekLock_ and lets
    // FillOutputBuffer begin the stop.
    ZeroFill_(buffer, frames, framesRead, bytesWritten);
    return false;
  }
  if (answer.GetScaled() > 0) {
    const long long bytes = m_player.ReadSamples(&answer, buffer.GetData() + framesRead * kFrameBytes);
    long long delivered = answer.GetScaled();
    // Without a usable frame count, the count is derived from the bytes: 400 bytes are 100 frames.
    if (delivered <= 0 && bytes > 0) {
      delivered = bytes / kFrameBytes;
    }
    if (delivered > remaining || bytes > remaining * kFrameBytes) {
      // Thrown before the counts change; the caller treats it like any failed read and goes to
      // Recover_.
      throw kit::KitAssertionError("The player delivered more frames than the buffer holds.");
    }
    framesRead += delivered;
    bytesWritten += bytes;
    // Zero bytes, or a grant of zero frames, means the current song has no more to give, and the
    // code below decides what follows.
    if (bytes != 0) {
      return false;
    }
  }
  bool endReached = true;
  if (m_player.CurrentSongIsAttacca()) {
    try {
      // After a successful load the method returns false with the buffer partly filled, so the
      // next pass continues in the same buffer with the new song and leaves no gap. Having no next
      // song shows up as std::out_of_range and counts as the end.
      m_player.LoadNextSongAttacca();
      endReached = false;
    } catch (const std::out_of_range&) {
      endReached = true;
    }
  }
  if (endReached) {
    ZeroFill_(buffer, frames, framesRead, bytesWritten);
  }
  return endReached;
}

}  // namespace qarn_audio
