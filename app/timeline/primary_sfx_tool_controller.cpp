/*
 * Drives a window in which a sound cue is created or edited. The base class reads the effect list
 * once, in its constructor, and publishes it to the window as a model; showProperties later picks
 * a row by position in that list. Opening for an edit fills the window, stores the edited event
 * and remembers the bar and beat shown. The window's answer comes back through slots, becomes a
 * tick and a CL::SfxProperties, and ends in addEvent or in edits on the stored event.
 */
#include "app/timeline/primary_sfx_tool_controller.h"

#include <algorithm>

#include "app/content/sfx/effect_values.h"
#include "app/timeline/bar_list_model.h"
#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

SfxCueToolBase::SfxCueToolBase(QQmlEngine* engine, const char* url, uint8_t code, std::shared_ptr<Interface> player,
                               EditTarget* editTarget, std::shared_ptr<QAbstractItemModel> outputPaths, QObject* parent,
                               std::vector<EffectEntry> (*read)(), const char* listProperty)
    : EditToolController(engine, QUrl(QString::fromLatin1(url)), editTarget, std::move(player), code, parent, true),
      m_listProperty(listProperty),
      m_effectList(read()),
      m_effects(std::make_unique<SfxListModel>()),
      m_outputPaths(std::move(outputPaths)) {
  // Row i of the model has to stay entry i of m_effectList, because showProperties finds an index
  // in the list and hands it to the window as a row.
  for (const auto& [name, id] : m_effectList) {
    m_effects->append(name, id);
  }
  setWindowProperty(m_listProperty, QVariant::fromValue(static_cast<QObject*>(m_effects.get())));
  setWindowProperty("outputPathsModel", QVariant::fromValue(static_cast<QObject*>(m_outputPaths.get())));
}

SfxCueToolBase::~SfxCueToolBase() {
  // The window may wait for deletion a little longer than the lists live.
  setWindowProperty(m_listProperty, QVariant::fromValue(static_cast<QObject*>(nullptr)));
  // Members are destroyed only after this body ends, so both models still exist here. The output
  // paths are shared, but this may be the last reference to them.
  setWindowProperty("outputPathsModel", QVariant::fromValue(static_cast<QObject*>(nullptr)));
}

CL::SfxProperties SfxCueToolBase::Properties(const CL::SfxProperties& kept, const QString& name,
                                             const QString& outputPath, const QString& effectId, int effectIdIndex,
                                             int volume, int pan, int reverb) {
  CL::SfxProperties properties = kept;
  properties.setName(name.toStdString());
  if (!outputPath.isEmpty()) {
    properties.setOutputPath(outputPath.toStdString());
  }
  // Id and index are written together or not at all, so the index stays with its own effect.
  if (!effectId.isEmpty()) {
    properties.setEffectId(effectId.toStdString());
    properties.setEffectIdIndex(effectIdIndex);
  }
  // The window hands back whole percent, its sliders rounded (halves up). A value left
  // where the window showed it keeps the stored one, so that an untouched OK rounds
  // nothing (a volume of 0.755 shows as 75.5 and would come back as 0.76) and brings
  // nothing within the sliders' ends (a pan of 1.5 shows at 100).
  const auto percent = [](int handed, float stored) {
    // Stored 0.755 rounds to 76: a handed 76 returns 0.755 unchanged, while 70 gives 0.70. Moving
    // a slider away and back to 76 therefore also keeps 0.755.
    return handed == RoundedSliderPercent(stored) ? stored : static_cast<float>(handed) / 100.0f;
  };
  properties.setVolume(percent(volume, kept.volume()));
  properties.setPan(percent(pan, kept.pan()));
  properties.setReverb(percent(reverb, kept.reverb()));
  return properties;
}

TL::BarsBeats SfxCueToolBase::positionOf(uint32_t tick) const {
  if (std::optional<TL::BarsBeats> end = songEndNear(tick, false)) {
    return *end;
  }
  // The first lookup snaps to the score's own beats, the second names that beat in the
  // click-subdivided count. With beats at 0 and 480 and a click at 240, tick 250 snaps to 480; a
  // single lookup with clicks would stop at 240. Callers must have checked that there is a player.
  const TL::BarsBeats beat = player()->GetBarBeatByTick(tick, false, true);
  return player()->GetBarBeatByTick(beat.tick, true, true);
}

void SfxCueToolBase::showProperties(const CL::SfxProperties& properties) {
  setSfxProperties(properties);
  int row = -1;
  for (size_t i = 0; i < m_effectList.size(); ++i) {
    if (m_effectList[i].second.toStdString() == properties.effectId()) {
      // The loop runs on after a match: with the id at rows 2 and 5, row ends as 5.
      // onPrimarySFXEdit resolves the effect's name the same way, and the two must agree or text
      // and selection would show different entries.
      row = static_cast<int>(i);
    }
  }
  // An effect no longer installed is chosen nowhere; the cue keeps it unless another is chosen.
  setWindowProperty("effectIdIndex", row);
}

uint32_t SfxCueToolBase::raisedTick(const QString& bar, int beat) const {
  const uint32_t tick = tickOf(bar, beat);
  return player() != nullptr ? std::max(tick, player()->GetCurrentStartTickIndex()) : tick;
}

// Trimming serves the test alone; the name is stored as typed, outer spaces included.
bool SfxCueToolBase::acceptName(const QString& name) {
  if (!name.trimmed().isEmpty()) {
    return true;
  }
  // A nameless cue reads as an empty row in the event list.
  refuse(QString::fromLatin1(kNoName));
  return false;
}

PrimarySFXToolController::PrimarySFXToolController(QQmlEngine* engine, std::shared_ptr<Interface> player,
                                                   EditTarget* editTarget,
                                                   std::shared_ptr<QAbstractItemModel> outputPaths, QObject* parent)
    : SfxCueToolBase(engine, kWindowUrl, kEventCode, std::move(player), editTarget, std::move(outputPaths), parent,
                     &ReadAllEffects, "sfxListModel") {}

void PrimarySFXToolController::connectToolSignals() {
  // SIGNAL and SLOT are text matched at run time: a parameter changed on one side only still
  // compiles, but the request no longer arrives.
  connectWindow(SIGNAL(createPrimarySFXRequest(QString, int, QString, QString, int, QString, int, int, int, int)),
                SLOT(onPrimarySFXCreationRequest(QString, int, QString, QString, int, QString, int, int, int, int)));
  connectWindow(SIGNAL(changePrimarySFXRequest(QString, int, QString, QString, int, QString, int, int, int, int)),
                SLOT(onPrimarySFXChangeRequest(QString, int, QString, QString, int, QString, int, int, int, int)));
  connectWindow(SIGNAL(primarySFXToolClosing()), SLOT(onPrimarySFXToolClosing()));
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

QVariantList PrimarySFXToolController::soundEffects() const {
  QVariantList ids;
  for (const auto& entry : effects()) {
    ids.append(entry.second);
  }
  return ids;
}

void PrimarySFXToolController::onPrimarySFXButtonClicked(TL::BarsBeats position) {
  if (qmlObject() == nullptr) {
    return;
  }
  // An empty bar number stands for no chosen position; the window then opens at the song's start
  // tick.
  if (position.bar_number().empty() && player() != nullptr) {
    position = player()->GetBarBeatByTick(player()->GetCurrentStartTickIndex());
  }
  setBarInput(position);
  setBeatInput(position);
  setWindowProperty("visible", true);
}

void PrimarySFXToolController::onPrimarySFXEdit(cmn::QarnEvent* qarnEvent) {
  if (qmlObject() == nullptr || qarnEvent == nullptr || player() == nullptr) {
    return;
  }
  setWindowProperty("isEdit", true);
  const CL::SfxProperties properties = qarnEvent->sfx_properties();
  // The last entry with the cue's effect id wins.
  for (const auto& [name, id] : effects()) {
    if (id.toStdString() == properties.effectId()) {
      setWindowProperty("effectText", name);
    }
  }
  const TL::BarsBeats position = positionOf(qarnEvent->start());
  setBarInput(position);
  setBeatInput(position);
  showProperties(properties);
  setWindowProperty("eventId", QString::fromStdString(qarnEvent->EventId()));
  setWindowProperty("visible", true);
  setEditedEvent(qarnEvent);
  m_opened = std::make_pair(QString::fromStdString(position.bar_number()), static_cast<int>(position.beat));
}

uint32_t PrimarySFXToolController::tick_(const QString& bar, int beat) const {
  // A cue at tick 1003 may open on the beat at 960. Handed back unchanged, that position yields
  // 1003, without the raise to the song's start; another bar or beat goes through raisedTick.
  if (editedEvent() != nullptr && m_opened.has_value() && m_opened->first == bar && m_opened->second == beat) {
    return editedEvent()->start();
  }
  return raisedTick(bar, beat);
}

void PrimarySFXToolController::onPrimarySFXCreationRequest(const QString& bar, int beat, const QString& name,
                                                           const QString& outputPath, int, const QString& effectId,
                                                           int effectIdIndex, int volume, int pan, int reverb) {
  if (!acceptName(name)) {
    return;
  }
  CL::Sfx cue(raisedTick(bar, beat), eventId_(),
              Properties({}, name, outputPath, effectId, effectIdIndex, volume, pan, reverb));
  addEvent(cue);
}

void PrimarySFXToolController::onPrimarySFXChangeRequest(const QString& bar, int beat, const QString& name,
                                                         const QString& outputPath, int, const QString& effectId,
                                                         int effectIdIndex, int volume, int pan, int reverb) {
  if (!acceptName(name)) {
    return;
  }
  if (cmn::QarnEvent* event = editedEvent()) {
    // Tick and properties are both worked out before the first edit, since they read the event's
    // present start and stored values. One tick serves as start and end because the cue has no
    // length.
    const uint32_t tick = tick_(bar, beat);
    const CL::SfxProperties properties =
        Properties(event->sfx_properties(), name, outputPath, effectId, effectIdIndex, volume, pan, reverb);
    editEventStartEndValues(*event, tick, tick);
    editEventSfxProperties(*event, properties);
  }
  emit valuesUpdated();
}

void PrimarySFXToolController::onPrimarySFXToolClosing() { emit primarySFXToolClosing(); }

}  // namespace qarn::qt
