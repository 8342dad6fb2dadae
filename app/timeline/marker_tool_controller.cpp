/*
 * Opens the marker window for a new or an existing marker and turns its requests into add and edit
 * calls of the base class. Both request handlers check the name first and then take the position
 * from tick_(). onMarkerEdit() must come before a change request, since it records the edited
 * event and the bar and beat it opened at.
 */
#include "app/timeline/marker_tool_controller.h"

#include <algorithm>

#include "core/events.h"
#include "core/marker_text.h"
#include "player_core/interface.h"

namespace qarn::qt {

MarkerToolController::MarkerToolController(QQmlEngine* engine, std::shared_ptr<Interface> player,
                                           EditTarget* editTarget, QObject* parent)
    : EditToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                         parent, true) {}

void MarkerToolController::connectToolSignals() {
  // These signatures are matched as text at run time: renaming a slot or changing its arguments
  // still compiles but breaks the connection.
  connectWindow(SIGNAL(createMarkerRequest(QString, int, QString)),
                SLOT(onMarkerCreationRequest(QString, int, QString)));
  connectWindow(SIGNAL(changeMarkerRequest(QString, int, QString)), SLOT(onMarkerChangeRequest(QString, int, QString)));
  connectWindow(SIGNAL(markerToolClosing()), SLOT(onMarkerToolClosing()));
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

void MarkerToolController::onMarkerButtonClicked(TL::BarsBeats position) {
  if (qmlObject() == nullptr) {
    return;
  }
  setBarInput(position);
  setBeatInput(position);
  setWindowProperty("visible", true);
}

uint32_t MarkerToolController::tick_(const QString& bar, int beat) const {
  // A marker at tick 970 may open on the beat at 960. Confirmed with bar and beat untouched, it
  // stays at 970 instead of moving to 960.
  if (editedEvent() != nullptr && m_opened.has_value() && m_opened->first == bar && m_opened->second == beat) {
    return editedEvent()->start();
  }
  const uint32_t tick = tickOf(bar, beat);
  return player() != nullptr ? std::max(tick, player()->GetCurrentStartTickIndex()) : tick;
}

// kTooLong spells the number out, so a changed limit stops the build until the text is changed as
// well.
static_assert(CL::kMaxMarkerTextBytes == 1024, "the refusal names the limit");

bool MarkerToolController::acceptName_(const QString& value) {
  if (value.trimmed().isEmpty()) {
    // A nameless marker shows nowhere on the timeline and reads as an empty row.
    refuse(QString::fromLatin1(kNoName));
    return false;
  }
  // The editor would refuse it only after the window closed.
  if (static_cast<size_t>(value.toUtf8().size()) > CL::kMaxMarkerTextBytes) {
    refuse(QString::fromLatin1(kTooLong));
    return false;
  }
  return true;
}

void MarkerToolController::onMarkerCreationRequest(const QString& bar, int beat, const QString& value) {
  if (!acceptName_(value)) {
    return;
  }
  CL::Marker marker(tick_(bar, beat), value.toStdString(), eventId_());
  addEvent(marker);
}

void MarkerToolController::onMarkerEdit(cmn::QarnEvent* qarnEvent) {
  if (qmlObject() == nullptr || qarnEvent == nullptr || player() == nullptr) {
    return;
  }
  setWindowProperty("isEdit", true);
  const TL::BarsBeats position = player()->GetBarBeatByTick(qarnEvent->start());
  setBarInput(position);
  setBeatInput(position);
  // A text past the limit (read from a file) opens shortened; OK keeps it whole unless
  // it was changed.
  setStrValue(QString::fromStdString(CL::ShortenedMarkerText(qarnEvent->value())));
  setWindowProperty("eventId", QString::fromStdString(qarnEvent->EventId()));
  setWindowProperty("visible", true);
  setEditedEvent(qarnEvent);
  // Kept in the form the window sends back, and taken from the same position as the inputs, so
  // tick_() can tell whether the user moved the marker.
  m_opened = std::make_pair(QString::fromStdString(position.bar_number()), static_cast<int>(position.beat));
}

void MarkerToolController::onMarkerChangeRequest(const QString& bar, int beat, const QString& value) {
  if (!acceptName_(value)) {
    return;
  }
  if (cmn::QarnEvent* event = editedEvent()) {
    // A text past the limit opened shortened: sent back as shown, it stays whole.
    std::string text = value.toStdString();
    const std::string stored = event->value();
    // The name check saw only the shown text, so a longer stored text passes through here
    // unchanged.
    if (text == CL::ShortenedMarkerText(stored)) {
      text = stored;
    }
    // Worked out before the edits, because tick_() may read the event's own start. A marker is a
    // single point, so start and end get the same tick.
    const uint32_t tick = tick_(bar, beat);
    editEventStartEndValues(*event, tick, tick);
    editEventStringValue(*event, text);
  }
  emit valuesUpdated();
}

void MarkerToolController::onMarkerToolClosing() { emit markerToolClosing(); }

}  // namespace qarn::qt
