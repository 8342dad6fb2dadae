/*
 * Feeds the output with the player's audio, stretched and pitch-shifted where the player's factors
 * ask for it, and hides jumps, seeks and factor changes behind crossfades. GetNextReadSampleCount
 * settles a block's size and marks where it begins; ReadSamples then picks a fade, secures the
 * audio that fades out, and fills the block by the direct or the stretching path. The stretching
 * path keeps a read-ahead record in m_buffer that must match what m_dsp holds, so ResetDsp clears
 * both. m_contentFramesTaken and m_tempoScaleChanges let the output's elapsed frames be turned
 * back into content frames.
 */
#include "audio/pitch_tempo_audio_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio_sample_content.h"
#include "audio/audio_sample_output_impl.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"

namespace qarn_audio {

namespace {

constexpr int kChannels = 2;

// Lowers `count`'s output frames to at most `frames`, keeping its scale.
void CapOutput(SampleCountBase& count, long long frames) {
  if (count.GetScaled() > frames) {
    count.SetScaled(std::max(0LL, frames));
  }
}

// The content that a 441-frame fade covers at this scale: 441 * 1.5 = 661.5, rounded to 662.
long long RoundFadeContent(long double tempoScale) {
  return std::llround(static_cast<double>(kFadeFrames * tempoScale));
}

}  // namespace

PitchTempoAudioFilter::PitchTempoAudioFilter() = default;

PitchTempoAudioFilter::~PitchTempoAudioFilter() {
  // The output's threads call back into this filter: end them while it is whole.
  m_ownedOutput.reset();
}

void PitchTempoAudioFilter::SetPlayer(AudioPlayerOutputInterface* player) { m_player = player; }

void PitchTempoAudioFilter::SetOutput(AudioSampleOutputInterface* output) {
  m_output = output;
  m_dsp.SetOutput(output);
  const uint32_t bytes = output == nullptr ? 0 : output->GetBytesPerSample();
  // Without an output the size is 0 and the buffers keep their last frame size; m_bytesPerFrame
  // does become 0, so the next output's size counts as new and is handed to the buffers again.
  if (bytes != m_bytesPerFrame && bytes != 0) {
    m_crossfade.SetBytesPerFrame(bytes);
    m_dspInput.SetBytesPerFrame(bytes);
    m_dspOutput.SetBytesPerFrame(bytes);
  }
  m_bytesPerFrame = bytes;
}

void PitchTempoAudioFilter::ExitOutputThreads() {
  if (auto* output = dynamic_cast<AudioSampleOutputImpl*>(m_ownedOutput.get())) {
    output->ExitThreads();
  }
}

void PitchTempoAudioFilter::AdoptOutput(std::unique_ptr<AudioSampleOutputInterface> output) {
  m_ownedOutput = std::move(output);
}

// --- forwarded to the player ------------------------------------------------

bool PitchTempoAudioFilter::HasPendingCaesura() { return m_player->HasPendingCaesura(); }
bool PitchTempoAudioFilter::CurrentSongIsAttacca() { return m_player->CurrentSongIsAttacca(); }
void PitchTempoAudioFilter::GUINotifyCaesura() { m_player->GUINotifyCaesura(); }
void PitchTempoAudioFilter::ResetPlayer() { m_player->ResetPlayer(); }
bool PitchTempoAudioFilter::GetJump() { return m_player->GetJump(); }
void PitchTempoAudioFilter::ClearJump() { m_player->ClearJump(); }
bool PitchTempoAudioFilter::GetJumpForVampRepeatOrCut() { return m_player->GetJumpForVampRepeatOrCut(); }
bool PitchTempoAudioFilter::GetFermataCanceledCaesura() { return m_player->GetFermataCanceledCaesura(); }
void PitchTempoAudioFilter::Play() { m_player->Play(); }
void PitchTempoAudioFilter::AddToSampleIndex(long long frames) { m_player->AddToSampleIndex(frames); }
bool PitchTempoAudioFilter::GetUserRequestedSeek() { return m_player->GetUserRequestedSeek(); }
bool PitchTempoAudioFilter::GetSeekRequestedWhileNotPlay() { return m_player->GetSeekRequestedWhileNotPlay(); }
long long PitchTempoAudioFilter::GetNextCaesuraSampleIndex(long long index) {
  return m_player->GetNextCaesuraSampleIndex(index);
}
bool PitchTempoAudioFilter::GetJumpIsNext() { return m_player->GetJumpIsNext(); }
bool PitchTempoAudioFilter::GetCutToEndOfSongIsNext() { return m_player->GetCutToEndOfSongIsNext(); }
void PitchTempoAudioFilter::ProcessLoopEventsAtCurrentTickIndex() { m_player->ProcessLoopEventsAtCurrentTickIndex(); }
long long PitchTempoAudioFilter::GetSampleIndex() { return m_player->GetSampleIndex(); }
void PitchTempoAudioFilter::PauseAndClearApproachingStop() { m_player->PauseAndClearApproachingStop(); }
void PitchTempoAudioFilter::NotifyApproachingStop() { m_player->NotifyApproachingStop(); }
unsigned int PitchTempoAudioFilter::GetLastJumpSampleIndex() { return m_player->GetLastJumpSampleIndex(); }
long long PitchTempoAudioFilter::GetJumpTargetSampleIndex() { return m_player->GetJumpTargetSampleIndex(); }
void PitchTempoAudioFilter::LoadNextSongAttacca() { m_player->LoadNextSongAttacca(); }
bool PitchTempoAudioFilter::GetAttaccaHasOccurred() { return m_player->GetAttaccaHasOccurred(); }
bool PitchTempoAudioFilter::OnCaesuraStop() { return m_player->OnCaesuraStop(); }
void PitchTempoAudioFilter::NotifyOutputHasStopped() { m_player->NotifyOutputHasStopped(); }
// The filter's own mutex stands in until a player is set, so the resets can lock at that point
// too. The mutex is recursive because resets nest, as when ResetForRecovery calls ResetDsp.
std::recursive_mutex& PitchTempoAudioFilter::GetSeekLock() {
  return m_player == nullptr ? m_noPlayerSeekLock : m_player->GetSeekLock();
}
long long PitchTempoAudioFilter::ReadSamplesAt(long long index, long long* frames, void* destination) {
  return m_player->ReadSamplesAt(index, frames, destination);
}
void PitchTempoAudioFilter::GetDspFactorsAtCurrentTickIndex(long double* s, int* h) {
  m_player->GetDspFactorsAtCurrentTickIndex(s, h);
}
void PitchTempoAudioFilter::GetDspFactorsAtCurrentSampleIndex(long double* s, int* h) {
  m_player->GetDspFactorsAtCurrentSampleIndex(s, h);
}
void PitchTempoAudioFilter::GetDspFactorsAt(long long index, long double* s, int* h) {
  m_player->GetDspFactorsAt(index, s, h);
}
void PitchTempoAudioFilter::AdjustNextJumpSampleIndex(long long frames) { m_player->AdjustNextJumpSampleIndex(frames); }
void PitchTempoAudioFilter::SkipAheadSamplesOnNextJump(unsigned int frames) {
  m_player->SkipAheadSamplesOnNextJump(frames);
}

// --- resets -------------------------------------------------------------------

void PitchTempoAudioFilter::ResetFilterState_() {
  m_crossfadedIntoJump = false;
  m_contentFramesTaken = 0;
  m_tempoScaleChanges.Reset();
  m_fade.ResetFullFade();
  // ResetFullFade leaves this flag alone, because it has to pass from one read to the next, so a
  // reset of the whole state sets it here.
  m_fade.fadeInToDspUsedFadeIn = true;
  m_fade.ResetPartialFade();
}

void PitchTempoAudioFilter::ResetFilter() {
  std::scoped_lock lock(GetSeekLock());
  ResetFilterState_();
}

void PitchTempoAudioFilter::ResetDsp() {
  std::scoped_lock lock(GetSeekLock());
  // The read-ahead record describes what the stretcher has been fed, so the two are cleared
  // together. Afterwards the stretcher needs its latency again, which sends the next stretched
  // block through ProcessFromScratch_.
  m_buffer.ResetToInitial();
  m_dsp.Reset();
}

void PitchTempoAudioFilter::ResetForRecovery(long long sampleIndex, long long) {
  {
    std::scoped_lock lock(GetSeekLock());
    ResetFilterState_();
    ResetDsp();
    // ResetFilterState_ has just zeroed the count, so this must come after it. Going back to the
    // block's start lets the block be counted again from there, without the frames of the
    // broken-off read.
    m_contentFramesTaken = m_contentFramesAtReadStart;
    m_tempoScaleChanges.RecoveryReset(static_cast<uint64_t>(std::max(0LL, m_contentFramesTaken)));
  }
  m_player->ResetForRecovery(sampleIndex, m_contentFramesTaken);
}

void PitchTempoAudioFilter::ResetForRecoveryAdvance(long long sampleIndex, long long) {
  {
    std::scoped_lock lock(GetSeekLock());
    ResetFilterState_();
    ResetDsp();
    m_contentFramesTaken = m_contentFramesAtReadStart;
    m_tempoScaleChanges.RecoveryReset(static_cast<uint64_t>(std::max(0LL, m_contentFramesTaken)));
  }
  m_player->ResetForRecoveryAdvance(sampleIndex, m_contentFramesTaken);
}

// --- forwarded to the output ------------------------------------------------

void PitchTempoAudioFilter::FillOutputBuffers() { m_output->FillOutputBuffers(); }
long long PitchTempoAudioFilter::GetElapsedSampleCount() const {
  if (m_output == nullptr) {
    return 0;
  }
  return m_tempoScaleChanges.GetUnscaledSampleCount(m_output->GetElapsedSampleCount());
}
unsigned int PitchTempoAudioFilter::GetSampleRateHz() const {
  return m_output == nullptr ? 0 : m_output->GetSampleRateHz();
}
bool PitchTempoAudioFilter::GetOutputShouldRun() const { return m_output != nullptr && m_output->GetOutputShouldRun(); }
void PitchTempoAudioFilter::Pause() { m_output->Pause(); }
void PitchTempoAudioFilter::ResetOutput() {
  ResetFilter();
  m_output->ResetOutput();
}
void PitchTempoAudioFilter::Start() { m_output->Start(); }
bool PitchTempoAudioFilter::Stop(bool waitUntilStopped) {
  if (waitUntilStopped) {
    ResetFilter();
  }
  return m_output->Stop(waitUntilStopped);
}
kit::Flag& PitchTempoAudioFilter::SetAndRetrieveSeekFlag() { return m_output->SetAndRetrieveSeekFlag(); }
void PitchTempoAudioFilter::PrepareForExit() { m_output->PrepareForExit(); }
bool PitchTempoAudioFilter::SetVolume(double value, VolumeType type) {
  return m_output != nullptr && m_output->SetVolume(value, type);
}
bool PitchTempoAudioFilter::SetVolume(double value) { return m_output != nullptr && m_output->SetVolume(value); }
double PitchTempoAudioFilter::GetVolume(VolumeType type) {
  return m_output == nullptr ? 1.0 : m_output->GetVolume(type);
}
double PitchTempoAudioFilter::GetVolume() { return m_output == nullptr ? 1.0 : m_output->GetVolume(); }
void PitchTempoAudioFilter::SetOutputDeviceByUid(const char* endpointId) {
  if (m_output == nullptr) {
    AudioSampleOutputInterface::SetOutputDeviceByUid(endpointId);
  }
  m_output->SetOutputDeviceByUid(endpointId);
}
bool PitchTempoAudioFilter::GetOutputIsRunning() const { return m_output != nullptr && m_output->GetOutputIsRunning(); }
bool PitchTempoAudioFilter::IsCompatibleWithContent(const AudioSampleContent& content, std::string& reason) const {
  return m_output != nullptr && m_output->IsCompatibleWithContent(content, reason);
}
unsigned char PitchTempoAudioFilter::GetChannelCount() const {
  return m_output == nullptr ? 0 : m_output->GetChannelCount();
}
unsigned char PitchTempoAudioFilter::GetBitsPerChannel() const {
  return m_output == nullptr ? 0 : m_output->GetBitsPerChannel();
}
unsigned char PitchTempoAudioFilter::GetBytesPerSample() const {
  return m_output == nullptr ? 0 : m_output->GetBytesPerSample();
}

// --- how many frames to read --------------------------------------------------

SampleCountBase PitchTempoAudioFilter::GetNextReadSampleCount(SampleCountBase requested) {
  // ResetForRecovery and ResetForRecoveryAdvance rewind to this mark, so it is taken before the
  // block changes anything.
  m_contentFramesAtReadStart = m_contentFramesTaken;
  m_player->ProcessLoopEventsAtCurrentTickIndex();
  long double s = 1.0L;
  int h = 0;
  m_player->GetDspFactorsAtCurrentSampleIndex(&s, &h);
  if (s == 1.0L) {
    SampleCountBase answer = m_player->GetNextReadSampleCount(requested);
    // The player may have jumped while answering, and the block then belongs to the target's
    // tempo. At a target scale of 0.5, 1000 content frames would make 2000 output frames, so the
    // count is cut back to what was requested.
    if (m_player->GetJump()) {
      long double s2 = 1.0L;
      int h2 = 0;
      m_player->GetDspFactorsAtCurrentSampleIndex(&s2, &h2);
      if (s2 != 1.0L) {
        answer.SetScale(s2);
        CapOutput(answer, requested.GetScaled());
      }
    }
    return answer;
  }
  const long long wanted = requested.GetScaled();
  // Each turn either answers or moves the read position on by one frame.
  for (int turn = 0; turn < 64; ++turn) {
    SampleCountBase ask = OutputFramesAt(wanted, s);
    if (ask.GetUnscaled() == 0) {
      return ask;
    }
    SampleCountBase answer = m_player->GetNextReadSampleCount(ask);
    if (answer.GetUnscaled() == 0) {
      return answer;
    }
    if (m_player->GetJump()) {
      long double s2 = 1.0L;
      int h2 = 0;
      m_player->GetDspFactorsAtCurrentSampleIndex(&s2, &h2);
      if (TempoScalesDiffer(s2, s)) {
        answer.SetScale(s2);
        CapOutput(answer, wanted);
      }
    }
    // Content frames are left, yet too few for one output frame: a single frame at scale 3 is a
    // third of one and can round to 0. Stepping over it keeps the read position from standing
    // still.
    if (answer.GetScaled() == 0) {
      m_player->AddToSampleIndex(1);
      continue;
    }
    return answer;
  }
  return SampleCountBase(0, s);
}

// --- fades --------------------------------------------------------------------

void PitchTempoAudioFilter::DetermineFadeState_(long double s, int h) {
  // The order of the tests is a ranking: a seek made while not playing outranks a coming jump,
  // which outranks a jump just taken, and a change of factors counts when none of these has set a
  // mode. Must run before ReadSamples clears the player's jump flag, as GetJump is read here.
  const bool vampRepeatOrCut = m_player->GetJumpForVampRepeatOrCut();
  if (m_player->GetSeekRequestedWhileNotPlay()) {
    if (m_player->GetJumpIsNext()) {
      m_fade.mode = FadeMode::SeekFadeInJump;
    } else {
      long double tickScale = 1.0L;
      int tickShift = 0;
      m_player->GetDspFactorsAtCurrentTickIndex(&tickScale, &tickShift);
      m_fade.mode = TempoScalesDiffer(tickScale, s) || tickShift != h ? FadeMode::SeekFadeInDsp : FadeMode::SeekFadeIn;
    }
  } else if (m_player->GetJumpIsNext()) {
    m_fade.mode = FadeMode::LookAheadJump;
  } else if (m_player->GetJump() && !vampRepeatOrCut && !m_crossfadedIntoJump) {
    m_fade.mode = FadeMode::PostJump;
  }
  if (m_fade.mode == FadeMode::None && !vampRepeatOrCut && m_buffer.GetDspHasChanged(s, h)) {
    m_fade.mode = FadeMode::DspChange;
  }
  // LookAheadLayout_ sets this when the previous block already faded into the jump's target. It
  // spares that jump a second fade and is used up by one read.
  m_crossfadedIntoJump = false;
}

void PitchTempoAudioFilter::PrepareLookAhead_(const SampleCountBase& requested) {
  const long double outScale = m_fade.fadeOutSampleCount.GetScale();
  if (requested.GetUnscaled() < m_fade.fadeOutSampleCount.GetUnscaled()) {
    m_fade.fadeOutSampleCount = OutputFramesAt(requested.GetScaled(), outScale);
  }
  const long long target = m_player->GetJumpTargetSampleIndex();
  // The fade-in plays at the factors of the target, where playing goes on. Its length matches in
  // output frames: 441 at a scale of 2 take 882 content frames.
  m_player->GetDspFactorsAt(target, &m_fade.fadeInTempoScale, &m_fade.fadeInPitchShift);
  m_fade.UpdateFadeInSampleCount();
  long long fadeIn = m_fade.fadeInSampleCount.GetUnscaled();
  // The fade-in is the audio leading up to the target, so it ends where the jump lands: with a
  // target of 10000 and 882 frames it starts at 9118.
  if (target - fadeIn >= 0) {
    m_fade.fadeInSampleIndex = target - fadeIn;
  } else {
    // Near the song's start: a shorter fade-in from frame 0, and what of it lies
    // past the target is skipped after the jump.
    m_fade.fadeInSampleIndex = 0;
    // Target 100 and a fade-in of 441: the length becomes 200, frames 0 to 199 are faded in, and
    // the 100 past the target are skipped after the jump. Target 300: the else branch takes the
    // length up to 300, so the fade-in ends at the target and nothing is skipped.
    long long length = std::min(fadeIn, kMaxStartFadeInFrames);
    if (target < length) {
      m_player->SkipAheadSamplesOnNextJump(static_cast<unsigned int>(length - target));
    } else {
      length = target;
    }
    if (length != fadeIn) {
      m_fade.fadeInSampleCount = SampleCountBase(length, m_fade.fadeInTempoScale);
      m_fade.fadeOutSampleCount = OutputFramesAt(m_fade.fadeInSampleCount.GetScaled(), outScale);
    }
  }
  m_fade.samplesUntilFade =
      OutputFramesAt(std::max(0LL, requested.GetScaled() - m_fade.fadeOutSampleCount.GetScaled()), outScale);
}

void PitchTempoAudioFilter::LoadPostJumpFadeOut_(const SampleCountBase& requested) {
  const long long frames = std::min(requested.GetScaled(), kFadeFrames);
  const long long jumpedFrom = m_player->GetLastJumpSampleIndex();
  DspBuffer& fadeOut = m_crossfade.FadeOut();
  // An equal start index means that the read-ahead goes on from where the jump left, so the
  // stretcher can supply the tail.
  if (m_buffer.GetIsBuffered() && m_buffer.GetStartSampleIndex() == jumpedFrom && frames > 0) {
    // What the stretcher would have played next at the old factors.
    SampleCountBase count = OutputFramesAt(frames, m_buffer.GetTempoScale());
    ProcessFromReadAhead_(count, m_buffer.GetTempoScale(), m_buffer.GetPitchShift());
    const uint32_t made = m_dspOutput.GetFrameCount();
    fadeOut.SetFrameCount(made);
    std::memcpy(fadeOut.GetDataAtFrame(0), m_dspOutput.GetDataAtFrame(0), static_cast<size_t>(made) * m_bytesPerFrame);
    m_fade.fadeOutSampleCount = SampleCountBase(made, 1.0L);
    // The tail had to be taken first: this drops the old passage's state, and the target starts
    // from scratch.
    ResetDsp();
    return;
  }
  ResetDsp();
  long long read = std::max(0LL, frames);
  fadeOut.SetFrameCount(static_cast<uint32_t>(read));
  if (read > 0) {
    m_player->ReadSamplesAt(jumpedFrom, &read, fadeOut.GetDataAtFrame(0));
  }
  fadeOut.SetFrameCount(static_cast<uint32_t>(read));
  m_fade.fadeOutSampleCount = SampleCountBase(read, 1.0L);
}

void PitchTempoAudioFilter::LoadDspChangeFadeOut_(long double s, int) {
  // False means that the last seek block was too short to fade in and was written as silence. The
  // new factors then fade in from zeros, unless read-ahead exists, and the flag returns to true so
  // this applies once.
  const bool kept = m_fade.fadeInToDspUsedFadeIn;
  m_fade.fadeInToDspUsedFadeIn = true;
  DspBuffer& fadeOut = m_crossfade.FadeOut();
  if (m_buffer.GetIsBuffered()) {
    // The old factors come from m_buffer, since `s` is already the new scale. The tail holds up to
    // 882 output frames.
    SampleCountBase count = OutputFramesAt(kDspChangeFadeFrames, m_buffer.GetTempoScale());
    ProcessFromReadAhead_(count, m_buffer.GetTempoScale(), m_buffer.GetPitchShift());
    const uint32_t made = m_dspOutput.GetFrameCount();
    fadeOut.SetFrameCount(made);
    std::memcpy(fadeOut.GetDataAtFrame(0), m_dspOutput.GetDataAtFrame(0), static_cast<size_t>(made) * m_bytesPerFrame);
    m_fade.fadeOutSampleCount = OutputFramesAt(made, s);
  } else if (kept) {
    // Nothing buffered means that the stretcher was not in use, so the outgoing sound is the plain
    // content at the read position.
    long long read = kFadeFrames;
    fadeOut.SetFrameCount(static_cast<uint32_t>(read));
    m_player->ReadSamplesAt(m_player->GetSampleIndex(), &read, fadeOut.GetDataAtFrame(0));
    fadeOut.SetFrameCount(static_cast<uint32_t>(std::max(0LL, read)));
    m_fade.fadeOutSampleCount = OutputFramesAt(read, s);
  } else {
    m_crossfade.FillFadeOutBufferWithZeros();
  }
  ResetDsp();
}

// --- reading ------------------------------------------------------------------

long long PitchTempoAudioFilter::ReadSamples(SampleCountBase* count, void* destination) {
  int16_t* out = static_cast<int16_t*>(destination);
  long double s = 1.0L;
  int h = 0;
  m_player->GetDspFactorsAtCurrentSampleIndex(&s, &h);
  m_fade.ResetFullFade();
  m_fade.fadeOutSampleCount = OutputFramesAt(kFadeFrames, s);
  // On this path no fade is chosen, so the mode stays None, and audio the stretcher still holds is
  // dropped instead of running on.
  if (m_player->GetAttaccaHasOccurred()) {
    ResetDsp();
  } else {
    DetermineFadeState_(s, h);
  }
  m_player->ClearJump();
  // A new fade replaces a crossfade still running from earlier blocks; with None that crossfade
  // goes on.
  if (m_fade.mode != FadeMode::None) {
    m_fade.ResetPartialFade();
  }
  switch (m_fade.mode) {
    case FadeMode::SeekFadeIn:
      ResetDsp();
      m_crossfade.FillFadeOutBufferWithZeros();
      break;
    case FadeMode::SeekFadeInJump:
      PrepareLookAhead_(*count);
      // At scale 1 a block of at least 441 content frames has room for the fade-in; a shorter one
      // stays silent up to the jump.
      m_fade.shouldFadeIn = count->GetUnscaled() >= RoundFadeContent(s);
      ResetDsp();
      m_crossfade.FillFadeOutBufferWithZeros();
      break;
    case FadeMode::SeekFadeInDsp:
      // Too short a block is written as silence, and the flag later tells LoadDspChangeFadeOut_ to
      // fade in from zeros.
      m_fade.fadeInToDspUsedFadeIn = count->GetUnscaled() >= RoundFadeContent(s);
      ResetDsp();
      m_crossfade.FillFadeOutBufferWithZeros();
      break;
    case FadeMode::LookAheadJump:
      PrepareLookAhead_(*count);
      break;
    case FadeMode::PostJump:
      LoadPostJumpFadeOut_(*count);
      if (m_crossfade.FadeOut().GetFrameCount() == 0) {
        m_fade.mode = FadeMode::None;
      }
      break;
    case FadeMode::DspChange:
      LoadDspChangeFadeOut_(s, h);
      if (m_fade.fadeOutSampleCount.GetScaled() < 1) {
        m_fade.mode = FadeMode::None;
      }
      break;
    case FadeMode::None:
      break;
  }
  const bool fade = m_fade.GetShouldDoFade();
  const bool producesAudio = m_fade.mode != FadeMode::SeekFadeInDsp || m_fade.fadeInToDspUsedFadeIn;
  if (s != 1.0L || h != 0) {
    return StretchPath_(count, out, s, h, producesAudio);
  }
  return DirectPath_(count, out, producesAudio, fade);
}

long long PitchTempoAudioFilter::DirectPath_(SampleCountBase* count, int16_t* out, bool producesAudio, bool fade) {
  const long long askedContent = count->GetUnscaled();
  const long long askedOutput = count->GetScaled();
  if (m_fade.GetIsLookAhead()) {
    m_tempoScaleChanges.RegisterTempoScale(m_contentFramesTaken, 1.0L);
    m_dspOutput.SetFrameCount(static_cast<uint32_t>(std::max(1LL, askedOutput)));
    long long frames = askedOutput;
    if (m_fade.mode == FadeMode::SeekFadeInJump && !m_fade.shouldFadeIn) {
      m_player->AddToSampleIndex(askedContent);
      m_dspOutput.ZeroFrom(0);
    } else {
      m_player->ReadSamples(count, m_dspOutput.GetDataAtFrame(0));
      frames = count->GetScaled();
    }
    m_contentFramesTaken += askedContent;
    // The fade must end with the block's real last frame, so missing frames come off the lead
    // before it, then off the fade.
    m_fade.AdjustForShortSampleCount(askedOutput - frames);
    LookAheadLayout_(out, m_dspOutput.Samples(), frames);
    return frames * m_bytesPerFrame;
  }
  if (!producesAudio) {
    m_player->AddToSampleIndex(askedContent);
    m_contentFramesTaken += askedContent;
    WriteSilence_(out, askedOutput);
    return askedOutput * m_bytesPerFrame;
  }
  // Stretched audio still held is out of date once the direct path plays; a fade that needed it
  // has already copied it.
  ResetDsp();
  m_tempoScaleChanges.RegisterTempoScale(m_contentFramesTaken, 1.0L);
  long long bytes = 0;
  if (!fade) {
    bytes = m_player->ReadSamples(count, out);
  } else {
    // The crossfade mixes a source into `out`, so the block goes to m_dspOutput first; without a
    // fade the player writes straight to `out`.
    m_dspOutput.SetFrameCount(static_cast<uint32_t>(std::max(1LL, askedOutput)));
    bytes = m_player->ReadSamples(count, m_dspOutput.GetDataAtFrame(0));
    WriteWithCrossfade_(out, m_dspOutput.Samples(), count->GetScaled());
  }
  m_contentFramesTaken += count->GetUnscaled();
  if (bytes == 0) {
    m_player->AddToSampleIndex(askedContent);
  }
  return bytes;
}

long long PitchTempoAudioFilter::StretchPath_(SampleCountBase* count, int16_t* out, long double s, int h,
                                              bool producesAudio) {
  if (!m_dsp.HasInstance()) {
    // Without a stretcher every count is 0 and the block would never fill.
    throw kit::KitAssertionError("The time-stretcher has no instance.");
  }
  m_tempoScaleChanges.RegisterTempoScale(m_contentFramesTaken, s);
  const long long askedContent = count->GetUnscaled();
  const long long askedOutput = count->GetScaled();
  long long consumed = 0;
  if (!producesAudio) {
    consumed = askedContent;
  } else if (m_dsp.GetNeedsLatencySamples()) {
    consumed = ProcessFromScratch_(*count, m_player->GetSampleIndex(), s, h, false);
  } else {
    consumed = ProcessFromReadAhead_(*count, s, h);
  }
  m_player->AddToSampleIndex(consumed);
  m_contentFramesTaken += consumed;
  const long long frames = count->GetScaled();
  // Nothing came out, for instance at the end of the content. Moving on by the asked frames keeps
  // the read position from standing still.
  if (frames <= 0) {
    m_player->AddToSampleIndex(askedContent);
    return 0;
  }
  if (!m_fade.GetIsLookAhead()) {
    if (!producesAudio) {
      WriteSilence_(out, frames);
    } else {
      WriteWithCrossfade_(out, m_dspOutput.Samples(), frames);
    }
  } else {
    m_fade.AdjustForShortSampleCount(askedOutput - frames);
    LookAheadLayout_(out, m_dspOutput.Samples(), frames);
  }
  return frames * m_bytesPerFrame;
}

void PitchTempoAudioFilter::WriteWithCrossfade_(int16_t* out, const int16_t* source, long long frames) {
  if (frames <= 0) {
    return;
  }
  const long long fadeLength = m_fade.GetShouldDoFade() ? m_fade.fadeOutSampleCount.GetScaled() : 0;
  m_crossfade.DoCrossfadeToBuffer(frames, 0, fadeLength, out, source);
}

void PitchTempoAudioFilter::LookAheadLayout_(int16_t* out, const int16_t* block, long long frames) {
  // With 1000 frames and a fade of 441, the first 559 lead up to the fade and the last 441 cross
  // into the target's audio.
  const long long fadeLength = std::clamp(m_fade.fadeOutSampleCount.GetScaled(), 0LL, frames);
  const long long before = frames - fadeLength;
  const bool silentStart = m_fade.mode == FadeMode::SeekFadeInJump && !m_fade.shouldFadeIn;
  if (before > 0) {
    if (silentStart) {
      WriteSilence_(out, before);
    } else if (m_fade.mode == FadeMode::SeekFadeInJump) {
      // From silence over the fade length (the fade-out buffer holds zeros here).
      m_crossfade.DoCrossfadeToBuffer(before, 0, std::min(kFadeFrames, before), out, block);
      m_fade.ResetPartialFade();
    } else {
      std::memcpy(out, block, static_cast<size_t>(before) * m_bytesPerFrame);
    }
  }
  // The block's last frames, up to the jump, fade out into the audio before the target.
  DspBuffer& fadeOut = m_crossfade.FadeOut();
  // This overwrites the zeros that the fade from silence used, so it has to come after that fade.
  fadeOut.SetFrameCount(static_cast<uint32_t>(fadeLength));
  if (silentStart) {
    fadeOut.ZeroFrom(0);
  } else if (fadeLength > 0) {
    std::memcpy(fadeOut.GetDataAtFrame(0), block + before * kChannels,
                static_cast<size_t>(fadeLength) * m_bytesPerFrame);
  }
  // `block` points into m_dspOutput, which FillFadeIn_ may overwrite or enlarge, so the block's
  // frames are copied out before this call and not read after it.
  FillFadeIn_(fadeLength);
  m_crossfade.DoCrossfade(out + before * kChannels, fadeLength);
  m_crossfadedIntoJump = true;
}

void PitchTempoAudioFilter::FillFadeIn_(long long frames) {
  ResetDsp();
  DspBuffer& fadeIn = m_crossfade.FadeIn();
  fadeIn.SetFrameCount(static_cast<uint32_t>(std::max(0LL, frames)));
  // Zeros first: a read that comes back short, or a cut to the end of the song, then fades into
  // silence.
  fadeIn.ZeroFrom(0);
  if (frames <= 0 || m_player->GetCutToEndOfSongIsNext()) {
    return;
  }
  if (m_fade.GetFadeInNeedsDsp()) {
    SampleCountBase count = OutputFramesAt(frames, m_fade.fadeInTempoScale);
    // This leaves the stretcher primed with the audio from the target on, at the target's factors,
    // so the block after the jump can continue from the read-ahead.
    ProcessFromScratch_(count, m_fade.fadeInSampleIndex, m_fade.fadeInTempoScale, m_fade.fadeInPitchShift, true);
    const uint32_t made = std::min<uint32_t>(m_dspOutput.GetFrameCount(), static_cast<uint32_t>(frames));
    std::memcpy(fadeIn.GetDataAtFrame(0), m_dspOutput.GetDataAtFrame(0), static_cast<size_t>(made) * m_bytesPerFrame);
    return;
  }
  long long read = std::min(frames, m_fade.fadeInSampleCount.GetUnscaled());
  if (read > 0) {
    m_player->ReadSamplesAt(m_fade.fadeInSampleIndex, &read, fadeIn.GetDataAtFrame(0));
  }
}

void PitchTempoAudioFilter::WriteSilence_(int16_t* out, long long frames) {
  if (frames <= 0) {
    kit::CoutBuffer() << "WARNING: Requested to write zero or negative"
                      << " count of zeros to output buffer: " << frames << kit::endl;
    return;
  }
  // Dividing the limit avoids the overflow that multiplying could cause, and the + 1 keeps the
  // divisor above 0 when the frame size is 0.
  if (static_cast<unsigned long long>(frames) > std::numeric_limits<uint64_t>::max() / (m_bytesPerFrame + 1)) {
    kit::CoutBuffer() << "WARNING: Requested to write more than MAX_UINT64"
                      << " count of zeros to output buffer: " << frames << kit::endl;
    return;
  }
  std::memset(out, 0, static_cast<size_t>(frames) * m_bytesPerFrame);
}

// --- the stretcher's input ----------------------------------------------------

long long PitchTempoAudioFilter::ReadAhead_(long long frames, long long offset, long double s, int h) {
  const long long end = m_buffer.GetEndSampleIndex();
  long long wanted = std::max(0LL, frames);
  const long long caesura = m_player->GetNextCaesuraSampleIndex(end);
  // Content past the next caesura is held back: with the end at 5000, a caesura at 5300 and 1000
  // frames asked for, 300 are read and 700 become silence. An index of 0 or less sets no limit.
  if (caesura > 0 && caesura - end < wanted) {
    wanted = std::max(0LL, caesura - end);
  }
  // The count is not lowered here, as ProcessFromScratch_ already has content in front of
  // `offset`.
  m_dspInput.SetFrameCount(static_cast<uint32_t>(std::max<long long>(m_dspInput.GetFrameCount(), offset + frames)));
  long long read = wanted;
  if (read > 0) {
    m_player->ReadSamplesAt(end, &read, m_dspInput.GetDataAtFrame(static_cast<uint32_t>(offset)));
  }
  read = std::max(0LL, read);
  m_buffer.SetIsBuffered(true);
  m_buffer.AddToBufferedSampleCount(read);
  m_buffer.SetFactors(s, h);
  if (read < frames) {
    m_buffer.SetIsPadded(true);
    const uint32_t from = static_cast<uint32_t>(offset + read);
    const uint32_t count = m_dspInput.GetFrameCount();
    // ZeroFrom clears up to the frame count, so the count is set to the end of this stretch for
    // the clearing and then put back if it was larger.
    m_dspInput.SetFrameCount(static_cast<uint32_t>(offset + frames));
    m_dspInput.ZeroFrom(from);
    m_dspInput.SetFrameCount(std::max(count, static_cast<uint32_t>(offset + frames)));
  } else {
    m_buffer.SetIsPadded(false);
  }
  return read;
}

long long PitchTempoAudioFilter::ProcessFromScratch_(SampleCountBase& count, long long start, long double s, int h,
                                                     bool forFadeIn) {
  const long long latency = m_dsp.GetLatencyFrameCount();
  const long long needed = m_dsp.GetRequiredInputSampleCount(count, h);
  // After a reset `needed` includes the latency. The frames before it count as consumed, and the
  // latency's share is read separately as read-ahead: with 3000 needed and a latency of 1000, 2000
  // are consumed.
  const long long toRead = std::max(0LL, needed - latency);
  if (forFadeIn) {
    // The stretcher may need more or less than the nominal content, so the start moves to keep the
    // end at the target: 882 frames from 9118 end at 10000, and 900 to read then start at 9100.
    start = start + count.GetUnscaled() - toRead;
    if (start < 0) {
      // No frames exist before 0. The start is clamped and the next jump's index is adjusted by
      // the difference: a start of -50 gives 50.
      m_player->AdjustNextJumpSampleIndex(-start);
      start = 0;
    }
    m_fade.fadeInSampleIndex = start;
  }
  m_dspInput.SetFrameCount(static_cast<uint32_t>(std::max(1LL, needed)));
  long long read = toRead;
  if (read > 0) {
    m_player->ReadSamplesAt(start, &read, m_dspInput.GetDataAtFrame(0));
  }
  if (read <= 0) {
    count.SetScaled(0);
    m_dspOutput.SetFrameCount(0);
    return 0;
  }
  m_buffer.SetStartSampleIndex(start);
  m_buffer.SetIsBuffered(true);
  m_buffer.SetFactors(s, h);
  // Start and count go in before ReadAhead_, which continues from the buffer's end index.
  m_buffer.AddToBufferedSampleCount(read);
  long long input = read + latency;
  if (read < toRead) {
    m_buffer.SetIsPadded(true);
    m_dspInput.SetFrameCount(static_cast<uint32_t>(input));
    m_dspInput.ZeroFrom(static_cast<uint32_t>(read));
  } else {
    ReadAhead_(latency, read, s, h);
  }
  CapOutput(count, m_dsp.GetNextOutputSampleCount(input, count, s, h));
  m_dsp.GetProcessedSamples(s, h, input, count, m_dspInput, m_dspOutput);
  count.SetScaled(m_dspOutput.GetFrameCount());
  // The latency's frames are left out: they stay in the record as read-ahead for the next block.
  m_buffer.ReportConsumedSampleCount(read);
  return read;
}

long long PitchTempoAudioFilter::ProcessFromReadAhead_(SampleCountBase& count, long double s, int h) {
  long long needed = m_dsp.GetRequiredInputSampleCount(count, h);
  if (m_buffer.GetIsPadded()) {
    // At the end of the content the stretcher is fed silence, which flushes the
    // audio it still holds back.
    needed = std::min(needed, m_buffer.GetBufferedSampleCount().GetUnscaled());
    // The silence is limited to the content still held: with 300 frames buffered and 700 needed,
    // 300 zero frames go in, and once nothing is left the stretcher is reset.
    if (needed <= 0) {
      ResetDsp();
      count.SetScaled(0);
      m_dspOutput.SetFrameCount(0);
      return 0;
    }
    CapOutput(count, m_dsp.GetNextOutputSampleCount(needed, count, s, h));
    m_dspInput.SetFrameCount(static_cast<uint32_t>(needed));
    m_dspInput.ZeroFrom(0);
  } else {
    const long long read = ReadAhead_(needed, 0, s, h);
    if (m_buffer.GetIsPadded()) {
      // The two `read` terms cancel, which leaves the buffered count as the limit; it already
      // includes the frames ReadAhead_ just added.
      needed = std::min(needed, read + m_buffer.GetBufferedSampleCount().GetUnscaled() - read);
      CapOutput(count, m_dsp.GetNextOutputSampleCount(needed, count, s, h));
    }
  }
  CapOutput(count, m_dsp.GetNextOutputSampleCount(needed, count, s, h));
  m_dsp.GetProcessedSamples(s, h, needed, count, m_dspInput, m_dspOutput);
  count.SetScaled(m_dspOutput.GetFrameCount());
  // While content lasts, as many frames were added at the far end as are taken off here, so the
  // read-ahead keeps its size. Silence is not added to the record, so padding runs it down.
  m_buffer.ReportConsumedSampleCount(needed);
  return needed;
}

}  // namespace qarn_audio
