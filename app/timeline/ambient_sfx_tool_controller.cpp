/*
 * Ties a tool window to the ambient effect cues of the timeline. One path opens the window on a
 * range for a new cue, another fills it from an existing event. The window answers with a creation
 * or a change request, whose bar and beat positions become ticks, pass the range and name checks,
 * and then go into a new cue or into the event being edited. Opening for an edit also remembers
 * the positions shown, and the change path compares against them so that an untouched position
 * keeps the event's own tick.
 */
#include "app/timeline/ambient_sfx_tool_controller.h"

#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

// The player and the output paths are moved into the base, so later code has to reach the player
// through player(), which may be null.
AmbientSFXToolController::AmbientSFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> player,
                                                   EditTarget* editTarget,
                                                   std::shared_ptr<QAbstractItemModel> outputPaths, QObject* parent)
    : SfxCueToolBase(engine, kWindowUrl, kEventCode, std::move(player), editTarget, std::move(outputPaths), parent,
                     &ReadAmbientEffects, "ambientListModel") {}

void AmbientSFXToolController::connectToolSignals() {
  // SIGNAL and SLOT signatures are text matched at run time: a parameter list changed on one side
  // still compiles, and the request then no longer arrives. Change the window's signal, this text
  // and the slot together.
  connectWindow(
      SIGNAL(createAmbientSFXRequest(QString, int, QString, int, QString, QString, int, QString, int, int, int, int)),
      SLOT(
          onAmbientSFXCreationRequest(QString, int, QString, int, QString, QString, int, QString, int, int, int, int)));
  connectWindow(
      SIGNAL(changeAmbientSFXRequest(QString, int, QString, int, QString, QString, int, QString, int, int, int, int)),
      SLOT(onAmbientSFXChangeRequest(QString, int, QString, int, QString, QString, int, QString, int, int, int, int)));
  connectWindow(SIGNAL(ambientSFXToolClosing()), SLOT(onAmbientSFXToolClosing()));
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
  connectWindow(SIGNAL(outBeatInputUpdateRequest(QVariant)), SLOT(onOutBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

void AmbientSFXToolController::onAmbientSFXButtonClicked(TL::BarsBeats in, TL::BarsBeats out) {
  if (qmlObject() == nullptr) {
    return;
  }
  // Has to come before the out check, since a missing out copies whatever in holds by then. With
  // both missing, the range opens with both ends at the player's current start position; without a
  // player an empty in stays empty.
  if (in.bar_number().empty() && player() != nullptr) {
    in = player()->GetBarBeatByTick(player()->GetCurrentStartTickIndex());
  }
  if (out.bar_number().empty()) {
    out = in;
  }
  openForRange(in, out);
}

void AmbientSFXToolController::onAmbientSFXEdit(cmn::QarnEvent* qarnEvent) {
  // The player is required here, unlike for a new cue.
  if (qmlObject() == nullptr || qarnEvent == nullptr || player() == nullptr) {
    return;
  }
  setWindowProperty("isEdit", true);
  const TL::BarsBeats in = positionOf(qarnEvent->start());
  const TL::BarsBeats out = positionOf(qarnEvent->end());
  setBarInputs(in, out);
  setBeatInputs(in, out);
  showProperties(qarnEvent->sfx_properties());
  setWindowProperty("eventId", QString::fromStdString(qarnEvent->EventId()));
  setWindowProperty("visible", true);
  setEditedEvent(qarnEvent);
  // Kept exactly as shown in the window, because a bar and beat need not lead back to the event's
  // exact tick. inTick_ and outTick_ compare the window's answer with these pairs.
  m_openedIn = std::make_pair(QString::fromStdString(in.bar_number()), static_cast<int>(in.beat));
  m_openedOut = std::make_pair(QString::fromStdString(out.bar_number()), static_cast<int>(out.beat));
}

// If the window opened at bar "5" beat 2 and sends "5" and 2 back, the result is the event's own
// start. Sending "5" and 3, or having no edited event, goes through raisedTick instead.
uint32_t AmbientSFXToolController::inTick_(const QString& bar, int beat) const {
  if (editedEvent() != nullptr && m_openedIn.has_value() && m_openedIn->first == bar && m_openedIn->second == beat) {
    return editedEvent()->start();
  }
  return raisedTick(bar, beat);
}

// Same rule for the end, but a changed position goes through tickOf, not raisedTick, so the two
// methods are not interchangeable.
uint32_t AmbientSFXToolController::outTick_(const QString& bar, int beat) const {
  if (editedEvent() != nullptr && m_openedOut.has_value() && m_openedOut->first == bar && m_openedOut->second == beat) {
    return editedEvent()->end();
  }
  return tickOf(bar, beat);
}

// The unnamed int is the output path's index. It is not used, but keeps the parameter list equal
// to the one in connectToolSignals.
void AmbientSFXToolController::onAmbientSFXCreationRequest(const QString& inBar, int inBeat, const QString& outBar,
                                                           int outBeat, const QString& name, const QString& outputPath,
                                                           int, const QString& effectId, int effectIdIndex, int volume,
                                                           int pan, int reverb) {
  // Told in the window's order: the positions first, then the name.
  const uint32_t start = raisedTick(inBar, inBeat);
  const uint32_t end = tickOf(outBar, outBeat);
  // The name is checked only once the range is accepted, so one request is refused for one reason
  // at a time.
  if (!acceptRange(start, end) || !acceptName(name)) {
    return;
  }
  // A new cue builds its properties on an empty set, where a change builds on those the event
  // already has.
  CL::SfxAmbient cue(start, end, eventId_(),
                     Properties({}, name, outputPath, effectId, effectIdIndex, volume, pan, reverb));
  addEvent(cue);
}

void AmbientSFXToolController::onAmbientSFXChangeRequest(const QString& inBar, int inBeat, const QString& outBar,
                                                         int outBeat, const QString& name, const QString& outputPath,
                                                         int, const QString& effectId, int effectIdIndex, int volume,
                                                         int pan, int reverb) {
  if (cmn::QarnEvent* event = editedEvent()) {
    const uint32_t start = inTick_(inBar, inBeat);
    const uint32_t end = outTick_(outBar, outBeat);
    // A refusal leaves before any edit and before valuesUpdated is emitted.
    if (!acceptRange(start, end) || !acceptName(name)) {
      return;
    }
    const CL::SfxProperties properties =
        Properties(event->sfx_properties(), name, outputPath, effectId, effectIdIndex, volume, pan, reverb);
    editEventStartEndValues(*event, start, end);
    editEventSfxProperties(*event, properties);
  }
  // Also reached when no event is being edited; nothing is written then, but the signal still goes
  // out.
  emit valuesUpdated();
}

void AmbientSFXToolController::onAmbientSFXToolClosing() { emit ambientSFXToolClosing(); }

}  // namespace qarn::qt
