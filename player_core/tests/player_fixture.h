#pragma once
// A test player and a test show control over an in-memory show, with a small
// tick-stepping driver that plays the way a concrete show control does: before each
// window it applies the loop events at the tick, asks the advance search where the
// next control point lies and acts on the answer. It records the ticks it played as
// runs ([from, to), contiguous windows merged), where it held at a caesura, and the
// OSC cues it handed on. The update publisher is installed over the test player;
// as each window is played the driver sends the scheduled statuses up to the
// window's start and then up to its last tick (the published playhead trails the
// engine), as publications would, so nothing depends on the publishing thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/active_change_log.h"
#include "core/testing/builders.h"
#include "player_core/gui_update.h"
#include "player_core/player.h"
#include "player_core/show_control.h"

namespace qarn::player_test {

using Run = std::pair<uint32_t, uint32_t>;

class RecordingOscCallback : public qarn::PlayerOscCallback {
 public:
  void ExecuteEvent(const CL::Osc& cue, unsigned delay) override { EnqueueEvent(cue, delay); }
  void EnqueueEvent(const CL::Osc& cue, unsigned delay) override {
    std::scoped_lock lock(m_mutex);
    m_cues.emplace_back(cue.EventId(), delay);
  }
  std::vector<std::pair<std::string, unsigned>> Cues() const {
    std::scoped_lock lock(m_mutex);
    return m_cues;
  }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, delay] : Cues())
      ids.push_back(id);
    return ids;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, unsigned>> m_cues;
};

class TestShowControl : public ShowControl {
 public:
  TestShowControl(ActiveSongNumber& number, const qarn_midi::ShowData& show, UserControls& controls)
      : ShowControl(number, show), m_howToPlay(controls) {}

  using ShowControl::FindNextControlEventOnAdvance;
  using ShowControl::FindNextControlEventOnSeek;
  using ShowControl::GetLoopEvents;
  using ShowControl::GetSfxInTickRange_;
  using ShowControl::HasCutAtTickIndex;

  // One window of at most `step` ticks, cut short at control points. Returns false
  // at the end of the song.
  bool Step(uint32_t step) {
    uint32_t remaining = step;
    for (int guard = 0; guard < 1000; ++guard) {
      if (GetTickIndex() >= GetEndTickIndex())
        return false;
      ProcessLoopEventsAtCurrentTickIndex();
      const uint32_t from = GetTickIndex();
      uint32_t target = std::min(from + remaining, GetEndTickIndex());
      {
        // A loop ends inside the window: stop there, so it is applied next time.
        LoopEventList loops = GetLoopEventsCopy();
        if (!loops.IsEmpty()) {
          const uint32_t end = loops.GetFirstLoopEvent().end;
          if (from < end && end < target)
            target = end;
        }
      }
      FindNextControlEventOnAdvance(from, target);
      const FindNextControlEventResult result = GetSearchResult();
      if (result.caesuraAtTick) {
        // The output stops on the caesura and the player rests there (released).
        holds.push_back(from);
        OnCaesuraStop();
        return true;
      }
      if (result.cutAtTick) {
        std::unique_lock lock(GetStateLock());
        FindNextControlEventOnSeek(result.nextTickIndex, false);
        SetJump(result.nextTickIndex, kit::LockReference<std::unique_lock<std::recursive_mutex>>(lock), true);
        continue;
      }
      if (result.loopEventAtTick)
        continue;
      const uint32_t to = result.nextControlPointInWindow ? result.nextTickIndex : target;
      Play_(from, to);
      if (!result.nextControlPointInWindow || to - from >= remaining)
        return true;
      remaining -= to - from;
    }
    throw std::logic_error("the driver made no progress");
  }

  std::vector<Run> runs;
  std::vector<uint32_t> holds;

 protected:
  HowToPlay& GetHowToPlay() override { return m_howToPlay; }

 private:
  void Play_(uint32_t from, uint32_t to) {
    {
      std::scoped_lock lock(GetStateLock());
      SetTickIndex(to);
      m_howToPlay.AdvanceToTickIndex(to);
    }
    if (!runs.empty() && runs.back().second == from)
      runs.back().second = to;
    else
      runs.emplace_back(from, to);
    TriggerOsc_(from, to, 0);
    // The published playhead trails the engine: it passes the window's start and,
    // before the next window is searched, its last tick.
    gui::GetGuiUpdate().GetScheduler().SendUntil(from);
    if (to > from + 1)
      gui::GetGuiUpdate().GetScheduler().SendUntil(to - 1);
  }

  HowToPlay m_howToPlay;
};

class TestPlayer : public Player {
 public:
  explicit TestPlayer(const qarn_midi::ShowData& show)
      : Player("/nonexistent/show"), m_showControl(GetActiveSongNumberRef(), show, GetUserControls()) {}
  ~TestPlayer() override = default;

  using Player::SetActiveSongNumber;

  double GetElapsedSeconds() override { return 0.0; }
  ShowControl& GetShowControl() override { return m_showControl; }
  TestShowControl& Control() { return m_showControl; }
  double GetTotalDurationSeconds() override { return 0.0; }
  bool GetOutputShouldRun() const override { return outputRunning; }
  void LoadSong(const std::string& songNumber) override {
    SetActiveSongNumber(songNumber);
    m_showControl.LoadSong();
    ResetPlayerNoFillBuffers();
  }
  bool NextSong() override {
    ++nextSongCalls;
    return noNextSong;
  }
  void Pause(bool) override { SetPlayerState(PlayerState::Paused); }
  void PreviousSong() override {}
  void Seek(unsigned tick) override {
    seeks.push_back(tick);
    m_showControl.Seek(tick);
  }
  void SeekLeft() override { m_showControl.SeekLeft(); }
  void SeekRight() override { m_showControl.SeekRight(); }
  void PrepareForExit() override {}
  void Shutdown() override {}
  void Stop() override { SetPlayerState(PlayerState::Stopped); }
  void StopAndReset() override { SetPlayerState(PlayerState::Stopped); }
  void SetTimeCodeCallback(std::function<void(double, double, double)>) override {}
  void SetFullFrameTimeCodeCallback(std::function<void(double)>) override {}
  void CancelFade(bool) override { ++cancelFadeCalls; }
  void ResetPlayer() override { ++resetCalls; }
  void ResetPlayerNoFillBuffers() override {
    ++resetNoFillCalls;
    Player::ResetPlayerNoFillBuffers();
  }
  void Play() override {
    ++playCalls;
    SetPlayerState(PlayerState::Playing);
  }

  std::vector<unsigned> seeks;
  std::vector<unsigned> doSeeks;
  int playCalls = 0;
  int nextSongCalls = 0;
  int cancelFadeCalls = 0;
  int resetCalls = 0;
  int resetNoFillCalls = 0;
  bool noNextSong = true;
  bool outputRunning = false;

 protected:
  void DoSeek_(unsigned tick) override {
    doSeeks.push_back(tick);
    m_showControl.Seek(tick);
  }

 private:
  TestShowControl m_showControl;
};

// A show of two songs (480 ticks per quarter, 8 bars of 4/4: beat k at k × 480, the
// song ends at 15360) with empty change logs; the test adds events to song "1",
// then Start() makes the log active, installs the publisher and loads the song.
struct PlayerHarness {
  explicit PlayerHarness(core::test::SongSpec shape = {}) : show(core::test::BuildShow(2, shape)) {
    log = core::test::BuildChangeLog(show, false);
  }
  ~PlayerHarness() {
    gui::SetGuiUpdate(nullptr);
    SetActiveChangeLog(nullptr);
  }

  CL::SongLog& Song() { return log.GetSongLog("1"); }
  void Start() {
    SetActiveChangeLog(std::make_shared<CL::ChangeLog>(log));
    player = std::make_unique<TestPlayer>(show);
    TestPlayer* raw = player.get();
    gui::SetGuiUpdate(std::make_unique<gui::GuiUpdate>(*raw, [raw](unsigned* tick) {
      *tick = raw->Control().GetTickIndex();
      return true;
    }));
    player->LoadSong("1");
    player->SetPlayerState(PlayerState::Playing);
  }
  TestShowControl& Control() { return player->Control(); }

  qarn_midi::ShowData show;
  CL::ChangeLog log;
  std::unique_ptr<TestPlayer> player;
};

}  // namespace qarn::player_test
