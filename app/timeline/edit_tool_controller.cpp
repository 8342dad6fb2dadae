/*
 * Ties a tool window's bar and beat boxes to ticks in the current song and passes finished edits
 * to the edit target. The constructor builds the bar list once, and the boxes, the tick lookups
 * and the song-end test all read that one list. A change of the in position flows from the window
 * signal through the chosen rows to a tick, then to a suggested id and updateInputs(). Edits run
 * through one wrapper that turns exceptions into a false result and an error signal. Window access
 * goes through helpers that tolerate a missing window or child.
 */
#include "app/timeline/edit_tool_controller.h"

#include <QDebug>
#include <QMetaObject>
#include <QQmlProperty>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "app/content/sfx/effect_values.h"
#include "app/timeline/bar_list_model.h"
#include "app/timeline/edit_target.h"
#include "core/editor.h"
#include "core/qarn_event.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {

// A range may run to the song's end, after its last beat; one position may not.
std::shared_ptr<BarListModel> BuildBarList(Interface* player, bool applyClicks, bool withEnd) {
  // Without a player the tool still gets a list object, because the methods below dereference
  // m_barList without a null check.
  if (player == nullptr) {
    return std::make_shared<BarListModel>(nullptr, nullptr, 0);
  }
  const std::string song = player->GetCurrentSongNumber();
  const TL::TimelineSequence<TL::BarsBeats> sequence = player->GetBarsBeats(song, applyClicks);
  // Only a paired event code passes the real song length; any other passes 0, so that its list has
  // no end row.
  return std::make_shared<BarListModel>(nullptr, &sequence, player->GetCurrentStartTickIndex(),
                                        withEnd ? player->GetSongLength(song) : 0);
}

// The place of `beat` in `beats`, found by value: the last equal entry, 0 when none is.
int PlaceOf(const QVariantList& beats, int beat) {
  // Scanning from the back makes the last duplicate win: in 1, 2, 2 the beat 2 is at place 2. A
  // missing beat falls back to the first entry.
  for (qsizetype i = beats.size() - 1; i >= 0; --i) {
    if (beats.at(i).toInt() == beat) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace

// The bar list is built from m_player because the player argument has already been moved from.
// This relies on m_player being declared before m_barList in the class, since members are
// initialised in declaration order.
EditToolController::EditToolController(QQmlEngine* engine, const QUrl& url, EditTarget* editTarget,
                                       std::shared_ptr<Interface> player, uint8_t eventCode, QObject* parent,
                                       bool applyClicks)
    : QmlController(engine, url, parent),
      m_eventCode(eventCode),
      m_player(std::move(player)),
      m_barList(BuildBarList(m_player.get(), applyClicks, cmn::QarnEvent::IsPairedCode(eventCode))),
      m_editTarget(editTarget),
      m_applyClicks(applyClicks) {
  if (QObject* window = qmlObject()) {
    connect(window, SIGNAL(inBarChanged()), this, SLOT(inBarBeatChanged_()));
    connect(window, SIGNAL(inBeatChanged()), this, SLOT(inBarBeatChanged_()));
  }
  watchInputs_();
}

void EditToolController::watchInputs_() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  // Through the engine: a plain connection to an alias of an alias is never signalled.
  const int slot = metaObject()->indexOfSlot("inputChanged_()");
  // Tool windows differ in which values they have, so a property that is missing or has no notify
  // signal is skipped without a message.
  const auto watch = [&](QObject* source, const char* name) {
    const QQmlProperty property(source, QString::fromLatin1(name));
    if (property.isValid() && property.hasNotifySignal()) {
      property.connectNotifySignal(this, slot);
    }
  };
  for (const char* name : {"inBarInput", "outBarInput", "inBeatInput", "outBeatInput"}) {
    if (QObject* box = child(name)) {
      watch(box, "currentIndex");
    }
  }
  for (const char* name : kInputs) {
    watch(window, name);
  }
}

// Any change of a watched property clears the refusal, including one made by this class when it
// fills the boxes, so refuse() has to come after the values are written.
void EditToolController::inputChanged_() {
  if (!windowProperty("refusal").toString().isEmpty()) {
    refuse(QString());
  }
}

EditToolController::~EditToolController() {
  // The window goes later (the base disposes of it deferred): first nothing of it may
  // reach this half-destroyed tool, then it leaves the screen and lets go of the bar
  // list, which goes now.
  if (QObject* window = qmlObject()) {
    window->disconnect(this);
    for (const char* name : {"barAndBeatPanel", "inBarInput", "outBarInput", "inBeatInput", "outBeatInput"}) {
      if (QObject* item = child(name)) {
        item->disconnect(this);
      }
    }
    window->setProperty("visible", false);
  }
  // The boxes hold the bar list as a plain pointer that keeps nothing alive, so their models are
  // emptied before the list is released below.
  for (const char* name : {"inBarInput", "outBarInput", "inBeatInput", "outBeatInput"}) {
    if (QObject* box = child(name)) {
      box->setProperty("model", QVariant());
    }
  }
  m_barList.reset();
  m_player.reset();
}

QObject* EditToolController::child(const char* name) const {
  QObject* window = qmlObject();
  return window != nullptr ? window->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
}

void EditToolController::setWindowProperty(const char* name, const QVariant& value) {
  if (QObject* window = qmlObject()) {
    window->setProperty(name, value);
  }
}

// Without a window the result is an invalid QVariant, which callers read as an empty string or
// false.
QVariant EditToolController::windowProperty(const char* name) const {
  QObject* window = qmlObject();
  return window != nullptr ? window->property(name) : QVariant();
}

// A null childName means the window itself is the source. A missing window or child ends the call
// silently; only a failed connection is reported.
void EditToolController::connectWindow(const char* signal, const char* slot, const char* childName) {
  QObject* source = childName != nullptr ? child(childName) : qmlObject();
  if (source == nullptr) {
    return;
  }
  if (!connect(source, signal, this, slot, Qt::UniqueConnection)) {
    // SIGNAL() puts a one-character code before the signature, and the + 1 leaves it out of the
    // message.
    std::cerr << "Edit tool: the window has no signal " << (signal + 1) << std::endl;
  }
}

// Shared path of the add and edit operations. A null target returns false without emitting error,
// while an exception from the target is logged, emitted and then returned as false, so callers
// need no try block of their own.
template <typename F>
bool EditToolController::call_(const char* what, F&& f) {
  if (m_editTarget == nullptr) {
    return false;
  }
  try {
    f(*m_editTarget);
    return true;
  } catch (const std::exception& e) {
    qDebug().noquote() << what << e.what();
    // The window has closed by now; without this the user would think the OK took.
    emit error(std::string("The edit could not be completed because: ") + e.what(), "Edit Failed");
    return false;
  }
}

// The event goes by reference all the way to the target, so an id given there is visible to the
// caller afterwards.
bool EditToolController::addEvent(cmn::QarnEvent& event) {
  return call_("Error adding event:", [&](EditTarget& t) { t.onQarnMakeEvent(event); });
}

bool EditToolController::editEventStartEndValues(cmn::QarnEvent& event, uint32_t start, uint32_t end) {
  return call_("Error editing event:", [&](EditTarget& t) { t.onQarnEditEventStartEndValues(event, start, end); });
}

bool EditToolController::editEventStringValue(cmn::QarnEvent& event, const std::string& value) {
  return call_("Error editing event:", [&](EditTarget& t) { t.onQarnEditEventStringValues(event, value); });
}

bool EditToolController::editEventIntValue(cmn::QarnEvent& event, int value) {
  return call_("Error editing event:", [&](EditTarget& t) { t.onQarnEditEventIntValues(event, value); });
}

bool EditToolController::editEventFloatValue(cmn::QarnEvent& event, float value) {
  return call_("Error editing event:", [&](EditTarget& t) { t.onQarnEditEventFloatValues(event, value); });
}

bool EditToolController::editEventSfxProperties(cmn::QarnEvent& event, const CL::SfxProperties& properties) {
  return call_("Error editing event: ", [&](EditTarget& t) { t.EditEventSFXPropertyValues(event, properties); });
}

bool EditToolController::editEventOscProperties(cmn::QarnEvent& event, const CL::OscProperties& properties) {
  return call_("Error editing event: ", [&](EditTarget& t) { t.EditEventOscPropertyValues(event, properties); });
}

int EditToolController::barIndex(const TL::BarsBeats& position) const {
  if (m_barList->rowCount() == 0) {
    return -1;
  }
  return m_barList->rowOf(QString::fromStdString(position.bar_number()));
}

// A row outside the list yields an empty beat list, so callers may pass -1, or row 0 of an empty
// list, without checking first.
QVariantList EditToolController::beatsOf_(int row) const {
  QVariantList list;
  if (row < 0 || row >= m_barList->rowCount()) {
    return list;
  }
  const QList<uint>& beats = m_barList->beatsAt(row);
  list.reserve(beats.size());
  for (uint beat : beats) {
    list.append(beat);
  }
  return list;
}

// Each box gets its model before its index, since the index refers to rows of that model. A bar
// the list lacks gives -1, which is raised to row 0.
void EditToolController::setBarInputs(const TL::BarsBeats& in, const TL::BarsBeats& out) {
  QObject* inBox = child("inBarInput");
  QObject* outBox = child("outBarInput");
  const QVariant model = QVariant::fromValue(static_cast<QObject*>(m_barList.get()));
  if (inBox != nullptr) {
    inBox->setProperty("model", model);
    inBox->setProperty("currentIndex", std::max(0, barIndex(in)));
  }
  if (outBox != nullptr) {
    outBox->setProperty("model", model);
    outBox->setProperty("currentIndex", std::max(0, barIndex(out)));
  }
}

void EditToolController::setBeatInputs(const TL::BarsBeats& in, const TL::BarsBeats& out) {
  const int inRow = barIndex(in);
  const int outRow = barIndex(out);
  QVariantList inBeats;
  QVariantList outBeats;
  int inIndex = 0;
  int outIndex = 0;
  // An unknown in bar shows row 0's beats in both boxes, matching the row 0 that setBarInputs
  // falls back to.
  if (inRow < 0) {
    inBeats = beatsOf_(0);
    outBeats = inBeats;
  } else {
    inBeats = beatsOf_(inRow);
    // Found by value: the first row may begin mid-bar, and click subdivisions need not
    // number a bar's beats from 1 up.
    inIndex = PlaceOf(inBeats, in.beat);
    // An out bar that is missing (-1) or lies above the in bar takes over the in beats and index;
    // with in at row 5 and out at row 3, both beat boxes show row 5's beats.
    if (outRow >= inRow) {
      outBeats = beatsOf_(std::max(outRow, 0));
      outIndex = PlaceOf(outBeats, out.beat);
    } else {
      outBeats = inBeats;
      outIndex = inIndex;
    }
  }
  if (QObject* box = child("inBeatInput")) {
    box->setProperty("model", inBeats);
    box->setProperty("currentIndex", inIndex);
  }
  if (QObject* box = child("outBeatInput")) {
    box->setProperty("model", outBeats);
    box->setProperty("currentIndex", outIndex);
  }
}

// Beats are filled after bars, so that a beat-list request the window may send on a bar change
// cannot overwrite them. Showing the window comes last, once the values are in place.
void EditToolController::openForRange(const TL::BarsBeats& in, const TL::BarsBeats& out) {
  if (qmlObject() == nullptr) {
    return;
  }
  setBarInputs(in, out);
  setBeatInputs(in, out);
  setWindowProperty("visible", true);
}

// The window keeps the value twice, as a number and as text, and both must be set together.
void EditToolController::setIntValue(int value) {
  setWindowProperty("intValue", value);
  setWindowProperty("value", QString::number(value));
}

void EditToolController::setStrValue(const QString& text) { setWindowProperty("strValue", text); }

// The limit stays 0 unless the list has a start bar whose row contains the start beat. With a
// start tick of 960, tick 1000 gives 40, and tick 0 gives -960, which is raised to 0.
void EditToolController::setInShiftMin(uint32_t tick) {
  int64_t shift = 0;
  if (!m_barList->startBar().isEmpty()) {
    const int row = m_barList->rowOf(m_barList->startBar());
    if (row >= 0 && m_barList->beatsAt(row).contains(m_barList->startBeat())) {
      // Signed: a tick below the start beat's (0 in edit mode, or a start rounded down
      // to a MIDI clock) would wrap to some four billion ticks.
      shift = std::max<int64_t>(0, static_cast<int64_t>(tick) - static_cast<int64_t>(m_barList->startTick()));
    }
  }
  setWindowProperty("inShiftMin", static_cast<uint>(shift));
}

void EditToolController::setSfxProperties(const CL::SfxProperties& properties) {
  setWindowProperty("name", QString::fromStdString(properties.name()));
  setWindowProperty("effectIdIndex", QString::number(properties.effectIdIndex()));
  setWindowProperty("volume", PercentText(properties.volume()));
  setWindowProperty("pan", PercentText(properties.pan()));
  setWindowProperty("reverb", PercentText(properties.reverb()));
  if (QObject* window = qmlObject()) {
    const QString path = QString::fromStdString(properties.outputPath());
    // A QML function with an untyped parameter is invoked with a QVariant, one with a string
    // parameter with a QString. invokeMethod returns false when no signature matches, so the
    // second form is tried then.
    if (!QMetaObject::invokeMethod(window, "setOutputPathIndexFromName", Q_ARG(QVariant, path))) {
      QMetaObject::invokeMethod(window, "setOutputPathIndexFromName", Q_ARG(QString, path));
    }
  }
}

void EditToolController::refuse(const QString& reason) { setWindowProperty("refusal", reason); }

// Equal ticks are refused too: 480 to 480 fails, 480 to 481 passes. Passing does not clear an
// earlier refusal; inputChanged_ does that.
bool EditToolController::acceptRange(uint32_t start, uint32_t end) {
  if (end > start) {
    return true;
  }
  // The engine would ignore an empty range; an inverted one the editor refuses after
  // the window has gone.
  refuse(QString::fromLatin1(kEmptyRange));
  return false;
}

std::optional<TL::BarsBeats> EditToolController::songEndNear(uint32_t tick, bool withClicks) const {
  const std::optional<TL::BarsBeats>& end = m_barList->endPosition();
  if (!end.has_value() || m_player == nullptr) {
    return std::nullopt;
  }
  if (tick >= end->tick) {
    return end;
  }
  // Nearer the end than the last beat; equal distances go to the later, as between beats.
  const TL::BarsBeats last = m_player->GetBarBeatByTick(end->tick, withClicks, false);
  // The first test keeps the unsigned subtraction from wrapping, and the return above does the
  // same for end->tick - tick. With the last beat at 960 and the end at 1440, tick 1200 gives 240
  // against 240 and picks the end; tick 1199 gives 239 against 241 and does not.
  if (tick > last.tick && tick - last.tick >= end->tick - tick) {
    return end;
  }
  return std::nullopt;
}

// The song end is tried first, and the nearest beat is looked up only when the end does not apply.
// Without a player the result is a default position.
TL::BarsBeats EditToolController::positionAt(uint32_t tick) const {
  if (std::optional<TL::BarsBeats> end = songEndNear(tick, m_applyClicks)) {
    return *end;
  }
  return m_player != nullptr ? m_player->GetBarBeatByTick(tick, m_applyClicks, true) : TL::BarsBeats();
}

uint32_t EditToolController::tickOf(const QString& bar, int beat) const {
  return m_barList->getTime(bar, beat).toUInt();
}

// Only the model is replaced here, not the index. A negative row empties the box.
void EditToolController::onInBeatInputUpdateRequest(const QVariant& index) {
  if (QObject* box = child("inBeatInput")) {
    box->setProperty("model", beatsOf_(index.toInt()));
  }
}

void EditToolController::onOutBeatInputUpdateRequest(const QVariant& index) {
  if (QObject* box = child("outBeatInput")) {
    box->setProperty("model", beatsOf_(index.toInt()));
  }
}

// Runs for both the bar and the beat signal, so it may see the boxes half updated; it then returns
// early and changes nothing. The try block keeps exceptions from escaping into Qt's signal
// delivery, which does not support them.
void EditToolController::inBarBeatChanged_() {
  try {
    QObject* barBox = child("inBarInput");
    QObject* beatBox = child("inBeatInput");
    if (barBox == nullptr || beatBox == nullptr || barBox->property("displayText").toString().isEmpty()) {
      return;
    }
    const int barRow = barBox->property("currentIndex").toInt();
    const int beatRow = beatBox->property("currentIndex").toInt();
    if (barRow < 0 || beatRow < 0 || barRow >= m_barList->rowCount()) {
      return;
    }
    const QList<uint>& beats = m_barList->beatsAt(barRow);
    // After a move from a four-beat bar to a three-beat bar the beat box may still stand at row 3,
    // which the new bar lacks.
    if (beatRow >= beats.size()) {
      return;
    }
    // The box gives a row, not a beat number: in a bar whose beats are 3 and 4, row 0 means beat
    // 3.
    const uint32_t tick = tickOf(m_barList->barAt(barRow), static_cast<int>(beats.at(beatRow)));
    // Only a new event gets a suggested id; an existing one keeps its own, though updateInputs()
    // still runs for it.
    if (!windowProperty("isEdit").toBool() && m_player != nullptr) {
      if (CL::Editor* editor = m_player->GetChangeLogEditor()) {
        const std::string id = editor->GetSuggestedEventIdAtTick(tick, m_eventCode);
        setWindowProperty("eventId", QString::fromStdString(id));
      }
    }
    updateInputs();
  } catch (const std::exception& e) {
    std::cout << "Error: " << e.what() << std::endl;
  }
}

}  // namespace qarn::qt
