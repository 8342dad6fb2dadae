/*
 * Decides how far the output may read and moves the show's tick position along with it. A grant
 * moves the tick index on at once, while the frame index follows when AddToSampleIndex reports the
 * frames taken, so between the two calls the tick runs ahead of the frames. Each grant is worked
 * out afresh from both positions, and it restarts itself when a loop or cut moves them. The
 * converter is shared with the player and turns frames into ticks under its own mutex; the
 * remaining methods answer questions about jumps, caesuras and DSP values from the same state.
 */
#include "corvane/cv_show_control.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "audio/audio_errors.h"
#include "core/song_data.h"
#include "kit/cout_buffer.h"
#include "player_core/gui_update.h"

namespace {

using qarn_audio::SampleCountBase;

// Lowers the content frames to n; the output frames never grow by it.
void Clip(SampleCountBase& count, long long frames) {
  // The scaled count is read before SetUnscaled so that it can be put back if the new content
  // count makes it larger. Negative frames count as 0.
  const long long scaled = count.GetScaled();
  count.SetUnscaled(std::max(frames, 0LL));
  if (count.GetScaled() > scaled)
    count.SetScaled(scaled);
}

// The window a read has played: cues and effects in [from, to) fire.
bool InWindow(long long tick, unsigned from, unsigned to) { return from <= tick && tick < to; }

// Loop jumps found within one read; past this something keeps jumping in place.
constexpr int kMaxJumpsPerRead = 64;

}  // namespace

// The converter is kept by reference and must outlive this object. The caesura callback returns
// true when the player has dealt with the stop itself.
CVShowControl::CVShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData,
                             SamplesTicksConverter& converter, UserControls& userControls,
                             std::function<bool()> caesuraStop, bool effectsEnabled)
    : ShowControl(activeSongNumber, showData),
      m_converter(converter),
      m_howToPlay(userControls),
      m_caesuraStop(std::move(caesuraStop)),
      m_effectsEnabled(effectsEnabled) {}

CVShowControl::~CVShowControl() = default;

unsigned CVShowControl::GetEndTickIndex() {
  std::scoped_lock lock(GetStateLock());
  return m_endTick;
}

unsigned CVShowControl::GetStartTickIndex() {
  std::scoped_lock lock(GetStateLock());
  return m_startTick;
}

// Clears the elapsed count alone; the frame index keeps its place in the song.
void CVShowControl::ResetGuiUpdate() {
  ShowControl::ResetGuiUpdate();
  std::scoped_lock lock(GetStateLock());
  m_sampleCount = 0;
}

void CVShowControl::ResetControlVariables() {
  {
    // The block releases the state lock before the base resets its own variables.
    std::scoped_lock lock(GetStateLock());
    m_sampleIndex = 0;
    m_lastJumpSampleIndex = 0;
    m_jumpTargetSampleIndex = 0;
    m_sampleCount = 0;
    m_nextJumpAdjustment = 0;
    m_expectedNextAdd = 0;
    m_skipAheadSamples = 0;
  }
  ShowControl::ResetControlVariables();
}

void CVShowControl::LoadStartAndEndTickIndices() {
  ShowControl::LoadStartAndEndTickIndices();
  std::scoped_lock lock(GetStateLock());
  const TL::Timeline& timeline = GetSongData()->GetTimeline();
  m_songEndTick = timeline.GetLastTickIndex();
  m_startTick = timeline.GetSongAudioStartTick();
  // An audio end tick of 0 means none is set. With a last tick of 9600, an audio end of 0 gives
  // 9600 and one of 9000 gives 9000, while m_songEndTick stays 9600 in both cases.
  m_endTick = timeline.GetSongAudioEndTick() != 0 ? timeline.GetSongAudioEndTick() : m_songEndTick;
}

void CVShowControl::FinishLoadingSongLog_() {
  {
    gui::GuiUpdate& publisher = gui::GetGuiUpdate();
    // The song's tempo data and the frame index change under the same locks, so nobody holding
    // them can convert an old index with the new song's data.
    std::scoped_lock lock(GetStateLock(), publisher.GetMutex(), m_converter.GetMutex());
    m_converter.SetData(*GetSongData(), m_startTick);
    m_sampleIndex = 0;
    m_nextJumpAdjustment = 0;
    m_expectedNextAdd = 0;
  }
  ShowControl::FinishLoadingSongLog_();
  addAmbientEffectPlayers();
}

bool CVShowControl::Seek(unsigned tick) {
  // A tick past the end returns before the base seek runs, so the position is left alone. The end
  // tick itself is still accepted.
  if (tick > GetEndTickIndex() || ShowControl::Seek(tick))
    return true;
  if (!HasPendingCaesura())
    return false;
  // False from the callback means the player did not make the stop, so the caesura is handled
  // here.
  if (!m_caesuraStop())
    OnCaesuraStop();
  return false;
}

void CVShowControl::SetJump(unsigned tick, const kit::LockInterface& heldLock, bool forLoop) {
  std::scoped_lock lock(GetStateLock());
  ShowControl::SetJump(tick, heldLock, forLoop);
  // The frame being left is kept so that GetDspFactorsAt can still answer for audio from before
  // the jump.
  m_lastJumpSampleIndex = m_sampleIndex;
  m_sampleIndex = m_converter.TicksToSamples(tick);
  // Corrections apply to jumps made while reading: a target at frame 48000 with a skip of 100 and
  // an adjustment of -20 lands on 48080, and the tick then catches up. Other jumps land exactly on
  // the tick, yet both corrections are cleared either way, so none leaks into a later jump.
  if (forLoop) {
    m_sampleIndex += m_skipAheadSamples + m_nextJumpAdjustment;
    if (m_skipAheadSamples != 0 || m_nextJumpAdjustment != 0)
      DoSkipAhead(m_converter.SamplesToTicksInteger(m_sampleIndex));
  }
  m_skipAheadSamples = 0;
  m_nextJumpAdjustment = 0;
}

void CVShowControl::AddToSampleIndex(long long frames) {
  std::scoped_lock lock(GetStateLock());
  m_sampleIndex += frames;
  m_sampleCount += frames;
  // A read within the grant needs no tick change, because the grant already made it.
  if (frames > m_expectedNextAdd) {
    // The engine read more than it was granted: catch the tick up with it.
    const uint32_t tick = m_converter.SamplesToTicksInteger(m_sampleIndex);
    if (tick > GetTickIndex())
      DoSkipAhead(tick);
  }
}

void CVShowControl::AddToElapsedSampleCount(long long frames) {
  std::scoped_lock lock(GetStateLock());
  m_sampleCount += frames;
}

SampleCountBase CVShowControl::GetNextReadSampleCount(SampleCountBase count) {
  return GetNextReadSampleCount_(count, 0);
}

// Each restart passes on the unclipped request, since a limit found before a jump does not hold at
// its target. Every path out records the granted frames in m_expectedNextAdd, which
// AddToSampleIndex compares with what was really taken.
SampleCountBase CVShowControl::GetNextReadSampleCount_(SampleCountBase requested, int depth) {
  SampleCountBase count = requested;
  std::unique_lock<std::recursive_mutex> state(GetStateLock(), std::defer_lock);
  std::unique_lock<std::recursive_mutex> conversion(m_converter.GetMutex(), std::defer_lock);
  auto locks = kit::MakeLockCollection(state, conversion);
  locks.lock();
  // Depths 0 to 64 are worked through; at 65 the read is granted nothing, which bounds the
  // recursion.
  if (depth > kMaxJumpsPerRead) {
    kit::CoutBuffer() << "WARNING: a read met more than " << kMaxJumpsPerRead << " jumps; nothing is read."
                      << kit::endl;
    Clip(count, 0);
    m_expectedNextAdd = count.GetUnscaled();
    return count;
  }
  const uint32_t entryTick = GetTickIndex();
  uint32_t remainder = 0;
  const uint32_t t = m_converter.SamplesToTicksInteger(m_sampleIndex, &remainder);
  auto finish = [&] {
    m_expectedNextAdd = count.GetUnscaled();
    return count;
  };
  // Applies the loop events that end at the entry tick; true when one jumped back.
  auto loopTurned = [&] {
    // A turn is recognised by the tick index having changed while the locks were released.
    locks.unlock();
    ProcessLoopEventsAtCurrentTickIndex();
    locks.lock();
    return GetTickIndex() != entryTick;
  };
  // If the entry tick starts at frame 4800 and the index is 4700, a request for 512 is cut to 100
  // and one for 60 is granted whole. The tick stays put and its events wait for a later read that
  // starts on it.
  if (t < entryTick) {
    // The frames lag behind the tick: read up to the tick's first frame.
    const long long gap = m_converter.TicksToSamples(entryTick) - m_sampleIndex;
    if (count.GetUnscaled() >= gap)
      Clip(count, gap);
    return finish();
  }
  // Frames ahead of the tick are pulled back to its first frame, so the events between the two are
  // not passed over.
  if (t > entryTick) {
    m_sampleIndex = m_converter.TicksToSamples(entryTick);
    remainder = 0;
    kit::CoutBuffer() << "WARNING: sample index reset to align with MIDI ticks." << kit::endl;
  }
  uint32_t g = m_converter.SamplesToTicksInteger(m_sampleIndex + count.GetUnscaled());
  if (g >= GetEndTickIndex()) {
    g = GetEndTickIndex();
    const long long endFrame = m_converter.TicksToSamples(g);
    // Holding the index at or before the end frame keeps the distance below from going negative.
    m_sampleIndex = std::min<long long>(m_sampleIndex, endFrame);
    if (endFrame - m_sampleIndex < count.GetUnscaled())
      Clip(count, endFrame - m_sampleIndex);
  }
  // The request ends inside the entry tick, so short of the end there is no boundary to act on. At
  // the end tick the clip above has already brought the count to 0.
  if (g == entryTick) {
    // At the song's end a loop that ends there turns like any other (a vamp waits
    // there for go on), then a caesura there holds; the song ends when none does.
    if (entryTick < GetEndTickIndex())
      return finish();
    if (!loopTurned()) {
      locks.unlock();
      ReachCaesuraAtSongsEnd(entryTick);
      locks.lock();
      return finish();
    }
    locks.unlock();
    return GetNextReadSampleCount_(requested, depth + 1);
  }

  // The anchor is the elapsed count at which the entry tick began: with 1000 frames elapsed and 30
  // of them into the tick, it is 970. It is registered before the loop events, which may change
  // the tick.
  m_converter.RegisterElapsedSampleCount(m_sampleCount - remainder, entryTick);
  if (loopTurned()) {
    // A loop jumped back: the read starts again at its target.
    locks.unlock();
    return GetNextReadSampleCount_(requested, depth + 1);
  }
  // This can lower g, so it comes before the search for control events, which must not look past a
  // loop's end.
  processLoopEvents(g, count);
  locks.unlock();
  FindNextControlEventOnAdvance(entryTick, g);
  locks.lock();

  const FindNextControlEventResult result = GetSearchResult();
  // Nothing is granted and the tick index is not advanced, so the position holds at the caesura.
  if (result.caesuraAtTick) {
    Clip(count, 0);
    return finish();
  }
  if (result.cutAtTick) {
    const uint32_t next = result.nextTickIndex;
    // The events at the landing tick are looked up before the jump, so that a caesura waiting
    // there is known when the grant is decided below.
    FindNextControlEventOnSeek(next, false);
    SetJump(next, locks, true);
    if (HasPendingCaesura() || next >= m_songEndTick) {
      Clip(count, 0);
      return finish();
    }
    locks.unlock();
    return GetNextReadSampleCount_(requested, depth + 1);
  }
  if (result.loopEventAtTick) {
    locks.unlock();
    return GetNextReadSampleCount_(requested, depth + 1);
  }

  const long long start = m_sampleIndex;
  const uint32_t tick = ClipTickIndexToNextDspEvent(result.nextTickIndex);
  SetTickIndex(tick);
  m_howToPlay.AdvanceToTickIndex(tick);
  // With ticks of 480 frames, a read of 1200 from frame 4800 (tick 10) reaches into tick 12 and is
  // granted whole. If a DSP event lies at tick 11, the grant is 5280 - 4800 = 480, ending on that
  // tick's first frame.
  const long long n = tick == g ? count.GetUnscaled() : std::max(m_converter.TicksToSamples(tick) - start, 0LL);
  if (m_effectsEnabled) {
    triggerSfx(entryTick, tick);
    processAmbientEvents(entryTick, g);
  }
  if (GetOscTriggeringOn())
    TriggerOsc_(entryTick, tick, 200);
  Clip(count, std::min(n, count.GetUnscaled()));
  return finish();
}

// The tick bound and the count are lowered together so that both keep naming the same end of the
// read. A loop ending exactly at the bound changes nothing.
void CVShowControl::processLoopEvents(uint32_t& to, SampleCountBase& count) {
  std::scoped_lock lock(GetStateLock());
  LoopEventList& loops = GetLoopEvents();
  if (loops.IsEmpty())
    return;
  const uint32_t end = loops.GetFirstLoopEvent().end;
  if (end < to) {
    to = end;
    Clip(count, m_converter.TicksToSamples(end) - m_sampleIndex);
  }
}

uint32_t CVShowControl::ClipTickIndexToNextDspEvent(uint32_t tick) {
  return std::min(tick, m_howToPlay.GetTickIndexOfNextDspEvent());
}

// The value waits for the next SetJump; a second call before that replaces it and does not add to
// it.
void CVShowControl::AdjustNextJumpSampleIndex(long long frames) {
  std::scoped_lock lock(GetStateLock());
  m_nextJumpAdjustment = frames;
}

void CVShowControl::SkipAheadSamplesOnNextJump(unsigned frames) {
  std::scoped_lock lock(GetStateLock());
  m_skipAheadSamples = frames;
}

long long CVShowControl::GetSampleIndex() {
  std::scoped_lock lock(GetStateLock());
  return m_sampleIndex;
}

long long CVShowControl::GetSampleCount() {
  std::scoped_lock lock(GetStateLock());
  return m_sampleCount;
}

long long CVShowControl::GetJumpTargetSampleIndex() {
  std::scoped_lock lock(GetStateLock());
  return m_jumpTargetSampleIndex;
}

long long CVShowControl::GetLastJumpSampleIndex() {
  std::scoped_lock lock(GetStateLock());
  return m_lastJumpSampleIndex;
}

// Besides answering, this stores the target that GetJumpTargetSampleIndex returns, so call it
// first; a false answer leaves the earlier target in place. A maxCount of 0 has no limit, while a
// loop with maxCount 2 stops counting as a jump once count is 2. A loop wins over a cut at the
// same tick.
bool CVShowControl::GetJumpIsNext() {
  std::scoped_lock lock(GetStateLock());
  LoopEventList& loops = GetLoopEvents();
  if (loops.GetHasVamp() || loops.GetHasRepeat()) {
    const LoopEvent& loop = loops.GetFirstVampOrRepeat();
    if (GetTickIndex() == loop.end && (loop.maxCount == 0 || loop.count < loop.maxCount)) {
      m_jumpTargetSampleIndex = m_converter.TicksToSamples(loop.start);
      return true;
    }
  }
  unsigned cutEnd = 0;
  if (HasCutAtTickIndex(GetTickIndex(), &cutEnd)) {
    m_jumpTargetSampleIndex = m_converter.TicksToSamples(cutEnd);
    return true;
  }
  return false;
}

bool CVShowControl::GetCutToEndOfSongIsNext() {
  std::scoped_lock lock(GetStateLock());
  unsigned cutEnd = 0;
  // The comparison uses the song's own end, which may lie beyond the end of its audio.
  return HasCutAtTickIndex(GetTickIndex(), &cutEnd) && cutEnd >= m_songEndTick;
}

// For a caesura whose tick starts at frame 4800, frames 4700 and 4800 both give 4800, and 4801
// gives -1. The front entry of the stack is the one considered.
long long CVShowControl::GetNextCaesuraSampleIndex(long long frame) {
  uint32_t remainder = 0;
  const uint32_t t = m_converter.SamplesToTicksInteger(frame, &remainder);
  std::scoped_lock lock(GetStateLock());
  const std::deque<CountdownCaesura> stack = GetCaesuraStackCopy();
  if (stack.empty())
    return -1;
  const uint32_t caesura = stack.front().GetTickIndex();
  if (t < caesura)
    return m_converter.TicksToSamples(caesura);
  if (t == caesura && remainder == 0)
    return frame;
  return -1;
}

void CVShowControl::GetDspFactorsAt(long long frame, long double* tempoScale, int* halfSteps) {
  {
    std::scoped_lock lock(GetStateLock());
    // The current frame is tested first, so it wins when it equals the last jump's frame. Those
    // two cases use the values already held; other frames are looked up by tick.
    if (frame == m_sampleIndex) {
      *tempoScale = m_howToPlay.GetTempoScaleValue();
      *halfSteps = m_howToPlay.GetTranspositionValue();
      return;
    }
    if (frame == m_lastJumpSampleIndex) {
      *tempoScale = m_howToPlay.GetPreSeekTempoScale();
      *halfSteps = m_howToPlay.GetPreSeekPitchShift();
      return;
    }
  }
  int32_t remainder = 0;
  uint32_t t = m_converter.SamplesToTicksRounded(frame, &remainder);
  // The test for t > 0 keeps the unsigned tick from wrapping below zero.
  if (remainder > 0 && t > 0)
    --t;
  std::scoped_lock lock(GetStateLock());
  *tempoScale = m_howToPlay.GetTempoScaleValueAtTickIndex(t);
  *halfSteps = m_howToPlay.GetTranspositionValueAtTickIndex(t);
}

void CVShowControl::GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* halfSteps) {
  std::scoped_lock lock(GetStateLock(), m_converter.GetMutex());
  int32_t remainder = 0;
  uint32_t t = m_converter.SamplesToTicksRounded(m_sampleIndex, &remainder);
  if (remainder > 0 && t > 0)
    --t;
  // The frames trail the tick when a grant has moved the tick but its frames are not yet reported.
  // The audio at this index then still belongs to the values from before the advance.
  if (t < GetTickIndex()) {
    *tempoScale = m_howToPlay.GetPreAdvanceTempoScale();
    *halfSteps = m_howToPlay.GetPreAdvanceTransposition();
  } else {
    *tempoScale = m_howToPlay.GetTempoScaleValue();
    *halfSteps = m_howToPlay.GetTranspositionValue();
  }
}

// Right after a grant these are the values at the new tick, which the frames may not have reached.
void CVShowControl::GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* halfSteps) {
  std::scoped_lock lock(GetStateLock());
  *tempoScale = m_howToPlay.GetTempoScaleValue();
  *halfSteps = m_howToPlay.GetTranspositionValue();
}

// Both arguments are rewritten: the tick is chosen from the frame, then the frame is moved to the
// start of that tick.
void CVShowControl::GetAlignedTickAndSampleIndex(long long& frames, uint32_t& tick) {
  std::scoped_lock lock(m_converter.GetMutex());
  int32_t remainder = 0;
  tick = m_converter.SamplesToTicksRounded(frames, &remainder);
  if (remainder < 0)
    ++tick;
  frames = m_converter.TicksToSamples(tick);
}

void CVShowControl::ResetForRecovery_(long long frame, long long elapsed, unsigned advance) {
  ResetControlVariables();
  uint32_t tick = 0;
  GetAlignedTickAndSampleIndex(frame, tick);
  // RecoverySeek may settle on another tick than the one asked for, so the end test and the frame
  // index use its result.
  const unsigned recovered = RecoverySeek(tick + advance);
  if (recovered >= GetEndTickIndex())
    throw RecoveryReachedEndOfSong("Recovery reached end of song");
  std::scoped_lock lock(GetStateLock(), m_converter.GetMutex());
  m_sampleIndex = m_converter.TicksToSamples(recovered);
  // The elapsed count is carried over from the caller, since the reset above set it to 0.
  m_sampleCount = elapsed;
}

void CVShowControl::ResetForRecovery(long long frame, long long elapsed) { ResetForRecovery_(frame, elapsed, 0); }

void CVShowControl::ResetForRecoveryAdvance(long long frame, long long elapsed) {
  ResetForRecovery_(frame, elapsed, 20);
}

// Windows are half open so that neighbouring reads do not fire an effect twice: with [100, 120)
// then [120, 140), an effect at 120 fires in the second. An empty window fires nothing.
void CVShowControl::triggerSfx(unsigned from, unsigned to) {
  if (!m_sfxCallback || from >= to)
    return;
  for (const CL::Sfx* effect : GetSfxInTickRange_(from, to)) {
    if (!InWindow(effect->abs_time(), from, to))
      continue;
    // The callback takes a non-const event: it gets a copy, never the change log's.
    CL::Sfx copy = *effect;
    m_sfxCallback->TriggerSfx(copy);
  }
}

void CVShowControl::processAmbientEvents(unsigned from, unsigned to) {
  if (m_sfxCallback)
    m_sfxCallback->ProcessAmbientEvents(from, to, GetActiveSongNumber().Get());
}

// Runs once a song's log is loaded and prepares its ambient effects over the whole tick range,
// ahead of the reads that later process them.
void CVShowControl::addAmbientEffectPlayers() {
  if (!m_sfxCallback)
    return;
  for (const CL::SfxAmbient* effect : GetAmbientSfxInTickRange_(0, std::numeric_limits<uint32_t>::max())) {
    CL::SfxAmbient copy = *effect;
    m_sfxCallback->PrepareAmbientSfx(copy, GetActiveSongNumber());
  }
}

// Without a callback the stop calls do nothing, so callers need no check of their own.
void CVShowControl::StopAllEffects() {
  if (m_sfxCallback)
    m_sfxCallback->StopAllEffects();
}

void CVShowControl::StopAmbientEffects() {
  if (m_sfxCallback)
    m_sfxCallback->StopAmbientEffects();
}

void CVShowControl::StopPrimaryEffects() {
  if (m_sfxCallback)
    m_sfxCallback->StopPrimaryEffects();
}
