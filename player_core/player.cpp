/*
 * Handles the parts of playback that do not depend on how the sound is made. State, flags and
 * device id sit behind one mutex; musical questions go to the show control, and changes are
 * reported to the GUI dispatcher and the update publisher. The methods here do not hold that mutex
 * while they call the show control, because a seek there can come back into this object through
 * the internal_cut callback. Moving the playhead and stopping are left to the concrete player's
 * overrides.
 */
#include "player_core/player.h"

#include <stdexcept>
#include <utility>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "player_core/gui_update.h"
#include "player_core/show_control.h"
#include "security/key_file.h"

Player::Player(const std::string& showDirectory) : m_keyPath(qarn_sec::KeyPathForShow(showDirectory)) {
  // Both callbacks capture this, so they are registered with this object as their target; one call
  // in the destructor then drops them together.
  notify::callbackDispatcher.AddCallback(this, notify::names::internal_cut,
                                         [this](const std::uint32_t& tick) { DoSeek_(tick); });
  notify::callbackDispatcher.AddCallback(this, notify::names::stopped_at_end_of_song, [this] { StoppedAtEndOfSong(); });
}

Player::~Player() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

void Player::EnsureGuiIsCurrent() {
  if (!IsPlaying())
    gui::GetGuiUpdate().UpdateOnce();
}

void Player::Fade(std::function<void()>, float) { throw std::logic_error("Fade not implemented in this player."); }

void Player::FadeTo(std::function<void()>, float, float) {
  throw std::logic_error("Fade not implemented in this player.");
}

// The short forms go through the virtual typed forms, so overriding the typed one changes both.
bool Player::SetVolume(double value) { return SetVolume(value, qarn_audio::VolumeType::Main); }
bool Player::SetVolume(double, qarn_audio::VolumeType) { return false; }
double Player::GetVolume() { return GetVolume(qarn_audio::VolumeType::Main); }
double Player::GetVolume(qarn_audio::VolumeType) { return 1.0; }

void Player::SeekToPreviousMeasure() {
  unsigned tick = 0;
  // At the first measure the exception is the normal answer and the playhead stays put. Seek
  // stands outside the try so that nothing it throws is taken for the song's beginning.
  try {
    tick = GetShowControl().GetPreviousMeasureTickIndex();
  } catch (const HowToPlay::SongBegin&) {
    return;
  }
  Seek(tick);
}

void Player::SeekToNextMeasure() {
  unsigned tick = 0;
  try {
    tick = GetShowControl().GetNextMeasureTickIndex();
  } catch (const HowToPlay::SongEnd&) {
    return;
  }
  Seek(tick);
}

void Player::SetAttaccaState(const std::string& songNumber, unsigned char state) {
  GetShowControl().SetAttaccaState(songNumber, state);
}

unsigned Player::GetMinStartTickIndex() { return GetShowControl().GetMinStartTickIndex(); }
void Player::SetTempoScale(double scale) { m_userControls.SetTempoScale(scale); }
void Player::SetTransposition(int semitones) { m_userControls.SetTransposition(semitones); }

void Player::FlowControlExit() {
  bool play = false;
  {
    std::unique_lock lock(m_stateMutex);
    const PlayerState state = m_state;
    if (state == PlayerState::Playing) {
      // Released first because leaving a fermata seeks, and a seek into a cut calls DoSeek_ on
      // this player.
      lock.unlock();
      GetShowControl().FlowControlExit();
      return;
    }
    if (state == PlayerState::Faded) {
      lock.unlock();
      // The fade is ended and the state set to Playing before the show control is told, so the
      // exit is handled as one made during play.
      CancelFade(true);
      SetPlayerState(PlayerState::Playing);
      GetShowControl().FlowControlExit();
    } else {
      lock.unlock();
      // Stopped or paused in a vamp, "go on" leaves it as it does while playing: the
      // music plays on past its end.
      GetShowControl().FlowControlExitWhileStanding();
    }
    play = true;
  }
  if (play)
    Play();
}

void Player::Continue() {
  FlowControlExit();
  notify::guiDispatcher.SendPlaybackStarted();
  gui::GetGuiUpdate().Unpause();
}

void Player::CancelFade(bool) {}

void Player::SetOutputDeviceUid(const char* uid) {
  std::scoped_lock lock(m_stateMutex);
  m_outputDeviceUid = uid == nullptr ? std::string() : std::string(uid);
}

std::string Player::GetOutputDeviceUid() {
  std::scoped_lock lock(m_stateMutex);
  return m_outputDeviceUid;
}

PlayerState Player::GetPlayerState() {
  std::scoped_lock lock(m_stateMutex);
  return m_state;
}

void Player::SetPlayerState(PlayerState state) {
  std::scoped_lock lock(m_stateMutex);
  m_state = state;
}

bool Player::IsPlaying() {
  // Read once, so that both comparisons see the same state even if another thread changes it in
  // between.
  const PlayerState state = GetPlayerState();
  return state == PlayerState::Playing || state == PlayerState::Faded;
}

bool Player::IsStopped() { return GetPlayerState() == PlayerState::Stopped; }

void Player::IsResetting(bool resetting) {
  std::scoped_lock lock(m_stateMutex);
  m_resetting = resetting;
}

bool Player::IsResetting() {
  std::scoped_lock lock(m_stateMutex);
  return m_resetting;
}

unsigned Player::GetTickIndex() { return gui::GetGuiUpdate().GetTickIndex(); }

void Player::SetActiveSongNumber(const std::string& songNumber) { m_activeSongNumber.Set(songNumber); }

void Player::UserCancelCaesura() {
  // A request made with no caesura pending is dropped; kept, it would be found set at a later
  // caesura.
  if (!GetShowControl().HasPendingCaesura())
    return;
  std::scoped_lock lock(m_stateMutex);
  m_caesuraCancelRequested = true;
}

bool Player::GetCaesuraCancelRequested() {
  std::scoped_lock lock(m_stateMutex);
  return m_caesuraCancelRequested;
}

void Player::UserRequestedStop() {
  // The stop comes first so that the final update publishes the resting playhead. The tick is read
  // after that update, and the volume is set to what the song has at that position.
  StopAndReset();
  notify::callbackDispatcher.Notify(notify::names::userRequestedStop);
  notify::guiDispatcher.SendPlaybackStopped();
  gui::GuiUpdate& publisher = gui::GetGuiUpdate();
  publisher.Pause();
  publisher.UpdateOnce();
  const unsigned tick = publisher.GetTickIndex();
  SetVolume(GetShowControl().VolumeAtTick(tick), qarn_audio::VolumeType::Product);
}

void Player::StoppedAtEndOfSong() {
  // Runs on the output's stop thread: nothing here waits for or joins that thread.
  notify::guiDispatcher.SendPlaybackStopped();
  gui::GetGuiUpdate().Pause();
  if (NextSong())
    notify::guiDispatcher.SendNoNextSong();
}

void Player::LoadNewChangeLog(const std::function<unsigned(unsigned)>& tickMapping) {
  // The rebuilt log takes the music on where it stands (a save changes nothing of it):
  // a vamp the performer left stays left.
  ShowControl::FlowStateHold hold(GetShowControl());
  // Read before the stop and the reset, since the reset seeks to the song's start and the old
  // position would be lost.
  const unsigned tick = GetTickIndex();
  if (GetOutputShouldRun()) {
    gui::GetGuiUpdate().Pause();
    notify::guiDispatcher.SendPlaybackStopped();
  }
  {
    std::scoped_lock lock(m_stateMutex);
    // Raised before Stop, which may take the flag through TakeChangeLogReload.
    m_changeLogReload = true;
  }
  Stop();
  // The events are rebuilt first, so that both the reset's seek and the final seek search the new
  // log.
  GetShowControl().NotifyNewChangeLog();
  ResetPlayerNoFillBuffers();
  Seek(tickMapping(tick));
}

void Player::MovePlayheadOutOfCut(unsigned cutStart, unsigned cutEnd,
                                  const std::function<unsigned(unsigned)>& tickMapping) {
  const unsigned playhead = GetTickIndex();
  // The range is half open: for a cut from 100 to 200, playheads 100 and 199 move and 200 stays.
  // Wherever the playhead stood inside, it goes to the place the cut's start maps to.
  if (cutStart <= playhead && playhead < cutEnd)
    Seek(tickMapping(cutStart));
}

void Player::NotifyNewChangeLog() {
  // Unlike LoadNewChangeLog, this takes no flow-state hold and maps no playhead, so vamps that
  // were left are forgotten unless the calling thread already has a hold.
  GetShowControl().NotifyNewChangeLog();
  ResetPlayer();
}

bool Player::TakeChangeLogReload() {
  std::scoped_lock lock(m_stateMutex);
  // Reading and clearing in one locked step lets a reload be seen by one taker only.
  return std::exchange(m_changeLogReload, false);
}

void Player::ResetPlayerNoFillBuffers() {
  {
    std::scoped_lock lock(m_stateMutex);
    m_caesuraCancelRequested = false;
  }
  GetShowControl().FullReset();
}

void Player::ResetForRecovery() {
  std::scoped_lock lock(m_stateMutex);
  m_caesuraCancelRequested = false;
}

void Player::ResetForRecoveryAdvance() { ResetForRecovery(); }

bool Player::HasPendingCaesura() { return GetShowControl().HasPendingCaesura(); }

bool Player::CurrentSongIsAttacca() { return GetShowControl().SongIsAttacca(m_activeSongNumber.Get()); }

void Player::GUINotifyCaesura() { notify::guiDispatcher.SendCaesura(GetShowControl().GetCaesuraTickIndex()); }

bool Player::GetJump() { return GetShowControl().GetJump(); }
void Player::ClearJump() { GetShowControl().ClearJump(); }
bool Player::GetJumpForVampRepeatOrCut() { return GetShowControl().GetJumpForVampRepeatOrCut(); }
bool Player::GetFermataCanceledCaesura() { return GetShowControl().GetFermataCanceledCaesura(); }
