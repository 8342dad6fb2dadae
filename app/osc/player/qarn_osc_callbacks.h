#pragma once
// The handler of remote commands: acts on the player interface and the effects, and
// tells the main controller about fades, replays of queued cues and every command.
// Runs on the server's thread (the GUI thread).

#include "app/osc/dispatch/osc_proc_interface.h"
#include "app/osc/player/osc_effect_player.h"

#include <QObject>

#include <memory>
#include <string>

class Interface;

namespace qarn {

class QarnOscCallbacks : public QObject, public osc::OscProcInterface {
  Q_OBJECT
 public:
  // Without an effect player, effect commands go to the process-wide effect controller
  // (when there is none, play reports that the effect could not be played).
  QarnOscCallbacks(std::shared_ptr<Interface> interface, std::string showName,
                   std::unique_ptr<OscEffectPlayer> effects = nullptr);

  void stop(std::string show, std::string song) override;
  void play(std::string show, std::string song) override;
  void fadeOut(std::string show, std::string song, float seconds) override;
  void fadeTo(std::string show, std::string song, float seconds, float level, bool gotoNextSong) override;
  void setVolume(float level) override;
  void advance(std::string show, std::string song) override;
  void pause(std::string show, std::string song) override;
  void advanceEvent(std::string show, std::string song, std::string eventId) override;
  void playSfx(std::string show, std::string effectId) override;
  void stopSfx(std::string show, std::string effectId) override;
  void stopAllSfx(std::string show) override;
  void commandReceived(const osc::OscMessage& message) override;

  bool isThisShow(const std::string& show) const;
  bool isCurrentSong(const std::string& song) const;

 signals:
  // Times in milliseconds (at most 10 s); the level is a linear gain.
  void FadeRequested(float fadeTime);
  void FadeToRequested(float fadeTime, float targetVolumePercent, bool gotoNextSong);
  void RequestPlayQueudOscEvents();
  void Notification();

 private:
  void playNamedSong(const std::string& song);
  void seekAndContinue(unsigned tick);

  std::shared_ptr<Interface> m_interface;
  std::string m_showName;
  std::string m_showToken;
  std::unique_ptr<OscEffectPlayer> m_effects;
};

}  // namespace qarn
