#pragma once
// The abstract base of every show player: the player state, the active song number,
// the user's tempo scale and transposition, the output device id, and the answers
// the audio output asks of a player. The per-song engine is reached only through
// GetShowControl, the update publisher through gui::GetGuiUpdate.
//
// Construction registers two callbacks on notify::callbackDispatcher: internal_cut
// (a seek landed in a cut: DoSeek_ to its end) and stopped_at_end_of_song. Both run
// on the notifying thread; the end-of-song one runs on the concrete player's output
// stop thread, so nothing it calls may join that thread. The destructor removes them
// first.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/player_output_interface.h"
#include "audio/volume_type.h"
#include "midi/user_controls.h"
#include "player_core/active_song_number.h"

class ShowControl;

enum class PlayerState : uint8_t {
  Stopped = 1,
  Playing = 2,
  Paused = 4,
  Faded = 8,
};

class Player : public virtual qarn_audio::PlayerOutputInterface {
 public:
  explicit Player(const std::string& showDirectory);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  virtual ~Player();

  // Publishes once when not playing (a playing player publishes anyway).
  virtual void EnsureGuiIsCurrent();
  virtual double GetElapsedSeconds() = 0;
  virtual ShowControl& GetShowControl() = 0;
  virtual double GetTotalDurationSeconds() = 0;
  // True while the output is running.
  virtual bool GetOutputShouldRun() const = 0;
  virtual void LoadSong(const std::string& songNumber) = 0;
  // True when there is no next song.
  virtual bool NextSong() = 0;
  virtual void Pause(bool keepFade) = 0;
  // Throw std::logic_error "Fade not implemented in this player." unless overridden.
  virtual void Fade(std::function<void()> done, float seconds);
  virtual void FadeTo(std::function<void()> done, float seconds, float gain);
  virtual void PreviousSong() = 0;
  virtual bool SetVolume(double value);
  virtual bool SetVolume(double value, qarn_audio::VolumeType type);
  virtual double GetVolume();
  virtual double GetVolume(qarn_audio::VolumeType type);
  virtual void Seek(unsigned tick) = 0;
  virtual void SeekLeft() = 0;
  virtual void SeekRight() = 0;
  // One measure back or forward; nothing at the first or last measure.
  virtual void SeekToPreviousMeasure();
  virtual void SeekToNextMeasure();
  virtual void SetAttaccaState(const std::string& songNumber, unsigned char state);
  virtual unsigned GetMinStartTickIndex();
  virtual void SetTempoScale(double scale);
  virtual void SetTransposition(int semitones);
  virtual void PrepareForExit() = 0;
  virtual void Shutdown() = 0;
  virtual void Stop() = 0;
  virtual void StopAndReset() = 0;
  // The performer's "go on" for a vamp, fermata or pending caesura.
  virtual void FlowControlExit();
  // FlowControlExit, playback-started, and the publisher unpaused.
  virtual void Continue();
  virtual void SetTimeCodeCallback(std::function<void(double, double, double)> callback) = 0;
  virtual void SetFullFrameTimeCodeCallback(std::function<void(double)> callback) = 0;
  virtual void CancelFade(bool jumpToTarget);
  virtual void SetOutputDeviceUid(const char* uid);
  virtual std::string GetOutputDeviceUid();

  PlayerState GetPlayerState();
  void SetPlayerState(PlayerState state);
  bool IsPlaying();
  bool IsStopped();
  void IsResetting(bool resetting);
  bool IsResetting();
  ActiveSongNumber& GetActiveSongNumberRef() { return m_activeSongNumber; }
  UserControls& GetUserControls() { return m_userControls; }
  const std::string& GetKeyPath() const { return m_keyPath; }
  // The published playhead.
  unsigned GetTickIndex();
  void UserCancelCaesura();
  bool GetCaesuraCancelRequested();
  void UserRequestedStop();
  // A new change log became active; the mapping takes the old playhead into it.
  void LoadNewChangeLog(const std::function<unsigned(unsigned)>& tickMapping);
  void MovePlayheadOutOfCut(unsigned cutStart, unsigned cutEnd, const std::function<unsigned(unsigned)>& tickMapping);
  void NotifyNewChangeLog();
  // Read and clear the change-log reload flag (the MIDI player's Stop uses it).
  bool TakeChangeLogReload();

  // --- what the audio output asks ---
  bool HasPendingCaesura() override;
  bool CurrentSongIsAttacca() override;
  void GUINotifyCaesura() override;
  bool GetJump() override;
  void ClearJump() override;
  bool GetJumpForVampRepeatOrCut() override;
  bool GetFermataCanceledCaesura() override;

 protected:
  // The seek the show control asks for when a seek lands inside a cut.
  virtual void DoSeek_(unsigned tick) = 0;
  // Clears the caesura-cancel request and fully resets the show control; a player
  // with an output of its own resets that too.
  virtual void ResetPlayerNoFillBuffers();
  void SetActiveSongNumber(const std::string& songNumber);
  void ResetForRecovery();
  void ResetForRecoveryAdvance();

  std::atomic<bool> m_fadeCancelRequested{false};
  std::atomic<bool> m_jumpToTargetOnCancel{false};

 private:
  void StoppedAtEndOfSong();

  // Recursive: FlowControlExit and the concrete players change the state from
  // inside operations that already hold it.
  std::recursive_mutex m_stateMutex;
  ActiveSongNumber m_activeSongNumber;
  std::string m_keyPath;
  PlayerState m_state = PlayerState::Stopped;
  UserControls m_userControls;
  std::string m_outputDeviceUid;
  bool m_resetting = false;
  bool m_caesuraCancelRequested = false;
  bool m_changeLogReload = false;
};
