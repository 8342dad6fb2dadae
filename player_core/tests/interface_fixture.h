/*
 * Lets tests drive the real Interface code and read back what reached the player. ShowFolder
 * writes the files, TestInterface loads them and installs a player and an update publisher, and
 * the player logs each forwarded call. The log is emptied at the end of the setup, so a test sees
 * only calls made after that.
 */
#pragma once
// A concrete interface over a recording test player, and show folders written from the
// in-memory builders. The player records every operation the interface forwards, as
// text ("Seek(960)"), in call order.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/active_change_log.h"
#include "core/testing/builders.h"
#include "kit/format.h"
#include "kit/path.h"
#include "player_core/interface.h"
#include "player_core/tests/player_fixture.h"
#include "testing/temp_dir.h"

namespace qarn::player_test {

// Some overrides go on to the TestPlayer behaviour after recording; the others only record, so
// they leave the player's state as it was.
class RecordingPlayer : public TestPlayer {
 public:
  using TestPlayer::TestPlayer;

  // Returns a copy taken under the lock, so the caller can walk it while another thread records.
  std::vector<std::string> Calls() {
    std::scoped_lock lock(m_mutex);
    return m_calls;
  }
  void ClearCalls() {
    std::scoped_lock lock(m_mutex);
    m_calls.clear();
  }

  void Play() override {
    Record("Play");
    TestPlayer::Play();
  }
  void Pause(bool keepFade) override {
    Record(kit::format("Pause(%d)", keepFade ? 1 : 0));
    TestPlayer::Pause(keepFade);
  }
  void StopAndReset() override {
    Record("StopAndReset");
    TestPlayer::StopAndReset();
  }
  void Stop() override {
    Record("Stop");
    TestPlayer::Stop();
  }
  void Continue() override { Record("Continue"); }
  void FlowControlExit() override { Record("FlowControlExit"); }
  // The fade takes no time: done runs before this returns, on the calling thread, and must not be
  // empty.
  void Fade(std::function<void()> done, float seconds) override {
    Record(kit::format("Fade(%.2f)", seconds));
    done();
  }
  void FadeTo(std::function<void()> done, float seconds, float gain) override {
    Record(kit::format("FadeTo(%.2f,%.2f)", seconds, gain));
    done();
  }
  void CancelFade(bool jump) override { Record(kit::format("CancelFade(%d)", jump ? 1 : 0)); }
  void LoadSong(const std::string& songNumber) override {
    Record("LoadSong(" + songNumber + ")");
    TestPlayer::LoadSong(songNumber);
  }
  bool NextSong() override {
    Record("NextSong");
    return true;
  }
  void PreviousSong() override { Record("PreviousSong"); }
  void Seek(unsigned tick) override {
    Record(kit::format("Seek(%u)", tick));
    TestPlayer::Seek(tick);
  }
  void SeekLeft() override { Record("SeekLeft"); }
  void SeekRight() override { Record("SeekRight"); }
  void SeekToPreviousMeasure() override { Record("SeekToPreviousMeasure"); }
  void SeekToNextMeasure() override { Record("SeekToNextMeasure"); }
  void SetTempoScale(double scale) override { Record(kit::format("SetTempoScale(%.2f)", scale)); }
  void SetTransposition(int semitones) override { Record(kit::format("SetTransposition(%d)", semitones)); }
  void SetAttaccaState(const std::string& songNumber, unsigned char state) override {
    Record(kit::format("SetAttaccaState(%s,%d)", songNumber.c_str(), state));
  }
  bool SetVolume(double value, qarn_audio::VolumeType type) override {
    Record(kit::format("SetVolume(%.2f,%d)", value, static_cast<int>(type)));
    return true;
  }
  // Queries are recorded too, so reading a volume adds an entry to the calls a test compares.
  double GetVolume(qarn_audio::VolumeType type) override {
    Record(kit::format("GetVolume(%d)", static_cast<int>(type)));
    return 0.5;
  }
  void SetOutputDeviceUid(const char* uid) override { Record(std::string("SetOutputDeviceUid(") + uid + ")"); }
  void PrepareForExit() override { Record("PrepareForExit"); }
  void Shutdown() override { Record("Shutdown"); }

  // The next `count` loads of a new change log fail with std::runtime_error(`what`), as
  // a player that cannot load the log does.
  void FailChangeLogLoads(int count, std::string what) {
    std::scoped_lock lock(m_mutex);
    m_failedLoads = count;
    m_failure = std::move(what);
  }
  void ResetPlayerNoFillBuffers() override {
    {
      std::scoped_lock lock(m_mutex);
      // The reload is asked about only while failures remain, and a reset without a reload uses
      // none up. After FailChangeLogLoads(2, "x"), the first two resets with a reload throw "x"
      // and the third goes through.
      if (m_failedLoads > 0 && TakeChangeLogReload()) {
        --m_failedLoads;
        throw std::runtime_error(m_failure);
      }
    }
    // Runs after the lock is released, because m_mutex is not recursive and any recording override
    // called from here would otherwise deadlock.
    TestPlayer::ResetPlayerNoFillBuffers();
  }

 private:
  // Takes m_mutex itself, so callers must not hold it. Overrides record before calling the base,
  // which puts an outer call ahead of any calls nested in it.
  void Record(std::string call) {
    std::scoped_lock lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  // Guards the call list and the planned failures.
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
  int m_failedLoads = 0;
  std::string m_failure;
};

// What a derived interface does: base, version target, Initialize, its player, then
// the learned MIDI commands. `beforePlayer` runs between Initialize and the player.
class TestInterface : public Interface {
 public:
  TestInterface(const std::string& showDirectory, const std::string& settingsDirectory,
                const std::function<void()>& beforePlayer = {})
      : Interface(showDirectory, settingsDirectory, false) {
    SetVersionTarget(1);
    Initialize();
    if (beforePlayer)
      beforePlayer();
    m_player = std::make_unique<RecordingPlayer>(GetShowData());
    RecordingPlayer* raw = m_player.get();
    // The publisher keeps a bare pointer to the player, so it has to be removed before the player
    // is destroyed.
    gui::SetGuiUpdate(std::make_unique<gui::GuiUpdate>(*raw, [raw](unsigned* tick) {
      *tick = raw->Control().GetTickIndex();
      return true;
    }));
    // Needs a show with at least one song, since front() on an empty list is undefined.
    m_player->LoadSong(GetShowData().GetSongNumbers().front());
    // Drops the LoadSong entry made by the line above.
    m_player->ClearCalls();
    EnableMidiCommands();
  }
  // Undoes the setup in reverse: commands off first, then the publisher that reads the player, and
  // the player last.
  ~TestInterface() override {
    DisableMidiCommands();
    gui::SetGuiUpdate(nullptr);
    m_player.reset();
  }

  std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() override {
    return GetShowData().GetSongNamesBySongNumber();
  }
  unsigned GetCurrentStartTickIndex() override {
    return GetShowData().GetSongData(GetCurrentSongNumber()).GetSongStartTickIndex();
  }

  RecordingPlayer& Recorder() { return *m_player; }
  qarn_midi::ShowData& GetShowData_() { return GetShowData(); }
  using Interface::GetHasConductBeat;
  using Interface::GetPageMap;

 protected:
  Player& GetPlayer() override {
    // Reached if the player is asked for during Initialize or beforePlayer, which both run before
    // it is created.
    if (!m_player)
      throw std::logic_error("no player yet");
    return *m_player;
  }

 private:
  std::unique_ptr<RecordingPlayer> m_player;
};

// A show folder in a temporary directory: show data "show.showdata" and the change
// logs written plain, a settings folder beside it.
struct ShowFolder {
  // Only the settings folder exists from the start; the show folder appears with the first write.
  ShowFolder() { std::filesystem::create_directories(settings()); }
  // This body runs before dir is destroyed, so no change log is still active when the temporary
  // directory goes.
  ~ShowFolder() { SetActiveChangeLog(nullptr); }

  std::string show() const { return dir.File("show"); }
  std::string settings() const { return dir.File("settings"); }
  std::string File(const std::string& name) const { return kit::path::Join(show(), name); }

  void WriteShow(const qarn_midi::ShowData& data, const std::string& name = "show.showdata") {
    std::filesystem::create_directories(show());
    data.Save(File(name), "");
  }
  void WriteLog(CL::ChangeLog log, const std::string& name) {
    std::filesystem::create_directories(show());
    log.Save(File(name));
  }

  test::TempDir dir;
};

}  // namespace qarn::player_test
