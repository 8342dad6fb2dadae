#pragma once
// The effect trigger bridge: what a show control that is given it calls while a song
// plays, to prepare, start and stop the song's effect events. Ambient events become
// managed players of an effect manager that the bridge alone owns, started and stopped
// by the tick range the playback advances over; primary events start every managed
// player whose record carries the event's id. Nothing in this program installs it.
//
// Runs on the calling show control's thread (never the GUI thread); the bridge takes no
// lock of its own, and calls into one bridge must not overlap (the effect manager's
// rule). The song number is read under the shared lock of the player's
// ActiveSongNumber.

#include <QObject>

#include <memory>
#include <string>

#include "player_core/sfx_callback.h"
#include "sfx/sfx_manager.h"

Q_DECLARE_INTERFACE(qarn::SfxCallback, "SfxCallback")

namespace qarn {

class SfxCallbackImpl : public QObject, public SfxCallback {
  Q_OBJECT
  Q_INTERFACES(qarn::SfxCallback)

 public:
  // The effect manager over the installed effect manifest.
  SfxCallbackImpl();
  // Over a given effect manager (tests and tools).
  explicit SfxCallbackImpl(std::unique_ptr<audio::SfxManager> manager);
  ~SfxCallbackImpl() override;

  void StopAllEffects() override;
  void StopAmbientEffects() override;
  void StopPrimaryEffects() override;
  // Both start every managed player whose record's event id equals the event's.
  void TriggerSfx(CL::SfxAmbient& effect) override;
  void TriggerSfx(CL::Sfx& effect) override;
  // Adds (or reuses) a stopped player for the ambient event over its range of the
  // active song, on the event's output path. An effect id that the installed ambient
  // list lacks throws std::out_of_range and adds nothing.
  void PrepareAmbientSfx(CL::SfxAmbient& effect, ActiveSongNumber& songNumber) override;
  // Starts every non-primary player whose interval of `songNumber` covers
  // [fromTick, toTick]; stops every other non-primary player.
  void ProcessAmbientEvents(unsigned fromTick, unsigned toTick, std::string songNumber) override;

  audio::SfxManager& Manager() { return *m_manager; }

 private:
  void TriggerByEventId_(const std::string& eventId);

  std::unique_ptr<audio::SfxManager> m_manager;
};

}  // namespace qarn

Q_DECLARE_METATYPE(qarn::SfxCallbackImpl*)
