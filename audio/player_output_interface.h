#pragma once
// What the audio output asks any player about the show-control state at the
// playhead. The player base and the engine's player-side interfaces inherit it
// virtually, so one player object answers once for all of them.

namespace qarn_audio {

class PlayerOutputInterface {
 public:
  // A caesura has been reached and not yet released: the output writes silence and stops.
  virtual bool HasPendingCaesura() = 0;
  // The song runs on into the next one without a stop.
  virtual bool CurrentSongIsAttacca() = 0;
  // Tells the user interface that playback stands at a caesura.
  virtual void GUINotifyCaesura() = 0;
  virtual void ResetPlayer() = 0;
  // A jump (vamp, repeat, cut, skip or seek target) has been taken and not yet cleared.
  virtual bool GetJump() = 0;
  virtual void ClearJump() = 0;
  // The pending jump comes from a vamp, a repeat or a cut.
  virtual bool GetJumpForVampRepeatOrCut() = 0;
  // Leaving a fermata has cancelled a pending caesura.
  virtual bool GetFermataCanceledCaesura() = 0;
  // (Re)starts playback; called when the output is asked to go on after a caesura.
  virtual void Play() = 0;

 protected:
  // Players are owned and deleted through their own classes, never through this one.
  PlayerOutputInterface() = default;
  PlayerOutputInterface(const PlayerOutputInterface&) = default;
  PlayerOutputInterface& operator=(const PlayerOutputInterface&) = default;
  ~PlayerOutputInterface() = default;
};

}  // namespace qarn_audio
