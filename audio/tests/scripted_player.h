/*
 * Stands in for a real player by moving one read position over interleaved 16-bit stereo frames.
 * The output asks GetNextReadSampleCount how far it may read, then ReadSamples copies from the
 * position and advances it through Move_, which takes a scripted jump when the position lands on
 * it. A jump or seek raises a flag that stays up until ClearJump. Script setters and player calls
 * share the state under m_mutex, while counters, the extra grant and the failure count are atomics
 * used without it.
 */
#pragma once
// A player for the output chain's tests: it plays a vector of stereo frames from a
// read position, can stop short at a jump (taking it when the position reaches the
// jump point), at a caesura or at the end, reports fixed tempo factors, counts the
// notices the output gives it, and can be told to fail reads or to call a hook
// inside a read. All of it under one mutex, since the fill thread and the test
// thread both call it.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "audio/audio_player_output_interface.h"

namespace qarn_audio::test {

class ScriptedPlayer : public AudioPlayerOutputInterface {
 public:
  explicit ScriptedPlayer(std::vector<int16_t> frames) : m_frames(std::move(frames)) {}

  // --- script ---
  void SetFactors(long double tempoScale, int halfSteps) {
    // Scale and half steps change under one lock, so GetDspFactorsAt cannot return a new scale
    // with an old half-step value.
    std::scoped_lock lock(m_mutex);
    m_tempoScale = tempoScale;
    m_halfSteps = halfSteps;
  }
  // From content frame `index` on, other factors.
  void SetFactorsFrom(long long index, long double tempoScale, int halfSteps) {
    std::scoped_lock lock(m_mutex);
    m_changeAt = index;
    m_laterTempoScale = tempoScale;
    m_laterHalfSteps = halfSteps;
  }
  // A jump from `from` to `to`; `vampRepeatOrCut` chooses the kind.
  void SetJump(long long from, long long to, bool vampRepeatOrCut) {
    std::scoped_lock lock(m_mutex);
    m_jumpFrom = from;
    m_jumpTo = to;
    m_jumpKind = vampRepeatOrCut;
  }
  void SetCaesuraAt(long long index) {
    std::scoped_lock lock(m_mutex);
    m_caesuraAt = index;
    // Pending at once if the position is already there; otherwise GetNextReadSampleCount raises it
    // when the position arrives.
    m_caesuraPending = m_index >= index;
  }
  void ReleaseCaesura() {
    std::scoped_lock lock(m_mutex);
    m_caesuraAt = -1;
    m_caesuraPending = false;
  }
  void Seek(long long index, bool whileNotPlaying) {
    // The seek lock comes first, then the state lock. A thread that holds the lock from
    // GetSeekLock can still call Seek because that mutex is recursive, and it keeps the same
    // order.
    std::scoped_lock lock(m_seekLock);
    std::scoped_lock stateLock(m_mutex);
    m_index = index;
    m_seekWhileNotPlay = whileNotPlaying;
    m_jump = true;
  }
  void SetExtraGrant(long long frames) { m_extraGrant = frames; }
  void SetFailingReads(int count) { m_failingReads = count; }
  void SetReadHook(std::function<void(long long index)> hook) {
    std::scoped_lock lock(m_mutex);
    m_readHook = std::move(hook);
  }
  long long Index() {
    std::scoped_lock lock(m_mutex);
    return m_index;
  }
  // Two samples make one frame, so 88200 samples are 44100 frames. The same layout gives the
  // factor 2 for sample offsets and 4 for bytes in the read methods.
  long long ContentFrames() const { return static_cast<long long>(m_frames.size() / 2); }

  // Notice counters are atomic so a test can poll them while the fill thread is still running.
  std::atomic<int> approachingStops{0};
  std::atomic<int> outputStops{0};
  std::atomic<int> pausesCleared{0};
  std::atomic<int> caesuraStops{0};
  std::atomic<int> caesuraNotices{0};
  std::atomic<int> recoveries{0};
  std::atomic<int> recoveryAdvances{0};
  std::atomic<int> plays{0};

  // --- PlayerOutputInterface ---
  bool HasPendingCaesura() override {
    std::scoped_lock lock(m_mutex);
    return m_caesuraPending;
  }
  bool CurrentSongIsAttacca() override { return false; }
  void GUINotifyCaesura() override { ++caesuraNotices; }
  void ResetPlayer() override {}
  bool GetJump() override {
    std::scoped_lock lock(m_mutex);
    return m_jump;
  }
  void ClearJump() override {
    std::scoped_lock lock(m_mutex);
    m_jump = false;
    m_seekWhileNotPlay = false;
  }
  bool GetJumpForVampRepeatOrCut() override {
    std::scoped_lock lock(m_mutex);
    // The kind belongs to the last jump taken and counts only while the jump flag is up, so it
    // reads false after ClearJump.
    return m_jump && m_lastJumpKind;
  }
  bool GetFermataCanceledCaesura() override { return false; }
  void Play() override { ++plays; }

  // --- AudioPlayerOutputInterface ---
  void AddToSampleIndex(long long frames) override {
    std::scoped_lock lock(m_mutex);
    Move_(frames);
  }
  // Grants the request cut to the nearest stop. At position 900 with a jump at 1000, a request for
  // 256 frames is granted 100, and m_jumpIsNext becomes true because 900 + 100 is the jump point.
  SampleCountBase GetNextReadSampleCount(SampleCountBase requested) override {
    std::scoped_lock lock(m_mutex);
    long long limit = ContentFrames();
    m_jumpIsNext = false;
    // A jump point at or behind the position, or past the content, does not limit the read; the
    // unset value -1 fails this test too.
    if (m_jumpFrom > m_index && m_jumpFrom <= limit) {
      limit = m_jumpFrom;
    }
    // Applied after the jump, so a caesura before the jump point wins; at the same index the limit
    // stays the jump's.
    if (m_caesuraAt >= m_index && m_caesuraAt < limit) {
      limit = m_caesuraAt;
    }
    // Once the position has reached the caesura, every request gets 0 frames until ReleaseCaesura
    // or a seek to before it. The extra grant is not added here.
    if (m_caesuraAt >= 0 && m_index >= m_caesuraAt) {
      m_caesuraPending = true;
      return SampleCountBase(0, requested.GetScale());
    }
    const long long granted = std::max(0LL, std::min(requested.GetUnscaled(), limit - m_index));
    m_jumpIsNext = granted > 0 && m_index + granted == m_jumpFrom;
    // The extra grant comes on top of the limits and after m_jumpIsNext is set, so a test can
    // promise more frames than ReadSamples will deliver.
    return SampleCountBase(granted + m_extraGrant, requested.GetScale());
  }
  bool GetUserRequestedSeek() override { return false; }
  bool GetSeekRequestedWhileNotPlay() override {
    std::scoped_lock lock(m_mutex);
    return m_seekWhileNotPlay;
  }
  long long GetNextCaesuraSampleIndex(long long index) override {
    std::scoped_lock lock(m_mutex);
    // 0 means no caesura ahead. One exactly at the index does not count as ahead.
    return m_caesuraAt > index ? m_caesuraAt : 0;
  }
  bool GetJumpIsNext() override {
    std::scoped_lock lock(m_mutex);
    return m_jumpIsNext;
  }
  bool GetCutToEndOfSongIsNext() override { return false; }
  void ProcessLoopEventsAtCurrentTickIndex() override {}
  long long GetSampleIndex() override { return Index(); }
  void PauseAndClearApproachingStop() override { ++pausesCleared; }
  void NotifyApproachingStop() override { ++approachingStops; }
  unsigned int GetLastJumpSampleIndex() override {
    std::scoped_lock lock(m_mutex);
    return static_cast<unsigned int>(m_lastJumpFrom);
  }
  long long GetJumpTargetSampleIndex() override {
    std::scoped_lock lock(m_mutex);
    return m_jumpTo;
  }
  void LoadNextSongAttacca() override { throw std::out_of_range("no next song"); }
  bool GetAttaccaHasOccurred() override { return false; }
  bool OnCaesuraStop() override {
    ++caesuraStops;
    return false;
  }
  void NotifyOutputHasStopped() override { ++outputStops; }
  std::recursive_mutex& GetSeekLock() override { return m_seekLock; }
  long long ReadSamplesAt(long long index, long long* frameCount, void* destination) override {
    std::scoped_lock lock(m_mutex);
    // An index past the end makes the difference negative, and the outer max turns that into 0
    // frames. A negative index is caught on the next line, before any pointer is formed from it.
    const long long count = std::max(0LL, std::min(*frameCount, ContentFrames() - index));
    *frameCount = index < 0 ? 0 : count;
    if (*frameCount > 0) {
      std::memcpy(destination, m_frames.data() + index * 2, static_cast<size_t>(*frameCount) * 4);
    }
    // The result is in bytes while frameCount is in frames: 256 frames return 1024. The read
    // position does not move.
    return *frameCount * 4;
  }
  long long ReadSamples(SampleCountBase* count, void* destination) override {
    std::function<void(long long)> hook;
    long long index = 0;
    {
      // The hook is copied out and called with the lock released, since m_mutex is not recursive
      // and a hook that calls Seek or SetJump would otherwise deadlock.
      std::scoped_lock lock(m_mutex);
      hook = m_readHook;
      index = m_index;
    }
    if (hook) {
      hook(index);
    }
    // Throws before anything is copied or moved, so a retry finds the same position and an
    // unchanged count. Each failure uses up one of the scripted number.
    if (m_failingReads > 0) {
      --m_failingReads;
      throw std::runtime_error("scripted read failure");
    }
    std::scoped_lock lock(m_mutex);
    // The position is read again here, so a seek made inside the hook already applies to this
    // read. The count is cut only at the end of the content, not at a jump or caesura; those
    // limits come from GetNextReadSampleCount.
    const long long frames = std::max(0LL, std::min(count->GetUnscaled(), ContentFrames() - m_index));
    if (frames > 0) {
      std::memcpy(destination, m_frames.data() + m_index * 2, static_cast<size_t>(frames) * 4);
    }
    Move_(frames);
    count->SetUnscaled(frames);
    return frames * 4;
  }
  void GetDspFactorsAtCurrentTickIndex(long double* s, int* h) override { GetDspFactorsAt(Index(), s, h); }
  void GetDspFactorsAtCurrentSampleIndex(long double* s, int* h) override { GetDspFactorsAt(Index(), s, h); }
  void GetDspFactorsAt(long long index, long double* s, int* h) override {
    std::scoped_lock lock(m_mutex);
    const bool later = m_changeAt >= 0 && index >= m_changeAt;
    *s = later ? m_laterTempoScale : m_tempoScale;
    *h = later ? m_laterHalfSteps : m_halfSteps;
  }
  void AdjustNextJumpSampleIndex(long long frames) override {
    std::scoped_lock lock(m_mutex);
    m_jumpFrom += frames;
  }
  void SkipAheadSamplesOnNextJump(unsigned int frames) override {
    std::scoped_lock lock(m_mutex);
    // Kept until Move_ takes a jump, which adds it to the target once and clears it.
    m_skipAfterJump = frames;
  }
  void ResetForRecovery(long long, long long) override { ++recoveries; }
  void ResetForRecoveryAdvance(long long, long long) override { ++recoveryAdvances; }

 private:
  // The caller must hold m_mutex. With a jump from 1000 to 200 and a skip of 50, a move that ends
  // on 1000 puts the position at 250.
  void Move_(long long frames) {
    m_index += frames;
    // Only an exact landing takes the jump; a move that passes over the point leaves it untaken.
    if (m_jumpFrom >= 0 && m_index == m_jumpFrom) {
      m_lastJumpFrom = m_jumpFrom;
      m_index = m_jumpTo + m_skipAfterJump;
      m_skipAfterJump = 0;
      m_jump = true;
      m_lastJumpKind = m_jumpKind;
      // Makes the jump one-shot. Its origin stays in m_lastJumpFrom for GetLastJumpSampleIndex.
      m_jumpFrom = -1;
    }
  }

  std::recursive_mutex m_seekLock;
  std::mutex m_mutex;
  std::vector<int16_t> m_frames;
  long long m_index = 0;
  long double m_tempoScale = 1.0L;
  int m_halfSteps = 0;
  // -1 means no change is scripted, and the first pair of factors applies everywhere.
  long long m_changeAt = -1;
  long double m_laterTempoScale = 1.0L;
  int m_laterHalfSteps = 0;
  long long m_jumpFrom = -1;
  long long m_jumpTo = 0;
  long long m_lastJumpFrom = 0;
  long long m_skipAfterJump = 0;
  bool m_jumpKind = false;
  bool m_lastJumpKind = false;
  bool m_jump = false;
  bool m_jumpIsNext = false;
  bool m_seekWhileNotPlay = false;
  long long m_caesuraAt = -1;
  bool m_caesuraPending = false;
  std::atomic<long long> m_extraGrant{0};
  std::atomic<int> m_failingReads{0};
  std::function<void(long long)> m_readHook;
};

}  // namespace qarn_audio::test
