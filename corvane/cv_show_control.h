#pragma once
// The show control of the audio show player. Pre-rendered audio is pulled by the
// output chain in reads of its own size; before each read the engine asks how many
// content frames it may take (GetNextReadSampleCount) and afterwards reports what it
// took (AddToSampleIndex). Every read is clipped so that it ends exactly where the
// show must act: a control event, a loop end, a caesura, a change of tempo scale or
// transposition, or the end of the song's audio. At each such tick boundary the tick
// index moves on, loop events are applied, the converter is given a new anchor and
// the OSC cues and effects of the window just read, [entry tick, new tick), fire.
// The song's end is taken only after the loop events there: a repeat or vamp that
// runs to the end turns like any other, and a read granted nothing means the end.
//
// Locks: the state lock and the converter's mutex are taken together (std::lock)
// and released around calls into the base that take further locks.

#include <cstdint>
#include <functional>

#include "audio/sample_count_base.h"
#include "corvane/how_to_play_corvane.h"
#include "corvane/samples_ticks_converter.h"
#include "player_core/show_control.h"

class CVShowControl : public ShowControl {
 public:
  CVShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData,
                SamplesTicksConverter& converter, UserControls& userControls, std::function<bool()> caesuraStop,
                bool effectsEnabled);
  ~CVShowControl() override;

  unsigned GetEndTickIndex() override;
  unsigned GetStartTickIndex() override;
  void ResetGuiUpdate() override;
  // True when the tick lies past the song's audio or inside a cut. A seek that lands
  // on a pending caesura asks the player to stop there.
  bool Seek(unsigned tick) override;

  void AddToSampleIndex(long long frames);
  // Frames the output played without taking them from the song (silence while the
  // song's audio is still being decoded): the elapsed count moves, the position holds.
  void AddToElapsedSampleCount(long long frames);
  qarn_audio::SampleCountBase GetNextReadSampleCount(qarn_audio::SampleCountBase count);
  void AdjustNextJumpSampleIndex(long long frames);
  void SkipAheadSamplesOnNextJump(unsigned frames);
  long long GetSampleIndex();
  long long GetSampleCount();
  long long GetJumpTargetSampleIndex();
  long long GetLastJumpSampleIndex();
  bool GetJumpIsNext();
  bool GetCutToEndOfSongIsNext();
  // The first frame of the next caesura at or after the frame, or -1.
  long long GetNextCaesuraSampleIndex(long long frame);
  void GetDspFactorsAt(long long frame, long double* tempoScale, int* halfSteps);
  void GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* halfSteps);
  void GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* halfSteps);
  // Back to a consistent position at the tick nearest the frame (or 20 ticks on);
  // RecoveryReachedEndOfSong when that lies at or past the end.
  void ResetForRecovery(long long frame, long long elapsed);
  void ResetForRecoveryAdvance(long long frame, long long elapsed);
  void StopAllEffects();
  void StopAmbientEffects();
  void StopPrimaryEffects();

  HowToPlay& GetHowToPlay() override { return m_howToPlay; }

 protected:
  void ResetControlVariables() override;
  void FinishLoadingSongLog_() override;
  void LoadStartAndEndTickIndices() override;
  void SetJump(unsigned tick, const kit::LockInterface& heldLock, bool forLoop) override;

  void processAmbientEvents(unsigned from, unsigned to);
  void processLoopEvents(uint32_t& to, qarn_audio::SampleCountBase& count);

 private:
  qarn_audio::SampleCountBase GetNextReadSampleCount_(qarn_audio::SampleCountBase requested, int depth);
  uint32_t ClipTickIndexToNextDspEvent(uint32_t tick);
  void GetAlignedTickAndSampleIndex(long long& frames, uint32_t& tick);
  qarn_audio::SampleCountBase SetExpectedNextAddToSampleIndex_(qarn_audio::SampleCountBase count);
  void triggerSfx(unsigned from, unsigned to);
  void addAmbientEffectPlayers();
  void ResetForRecovery_(long long frame, long long elapsed, unsigned advance);

  SamplesTicksConverter& m_converter;
  HowToPlayCorvane m_howToPlay;
  uint32_t m_startTick = 0;
  uint32_t m_endTick = 0;
  uint32_t m_songEndTick = 0;  // the song's own end (the base's)
  int64_t m_sampleIndex = 0;
  int64_t m_lastJumpSampleIndex = 0;
  int64_t m_jumpTargetSampleIndex = 0;
  int64_t m_sampleCount = 0;
  int64_t m_nextJumpAdjustment = 0;
  int64_t m_expectedNextAdd = 0;
  std::function<bool()> m_caesuraStop;
  uint32_t m_skipAheadSamples = 0;
  const bool m_effectsEnabled;
};
