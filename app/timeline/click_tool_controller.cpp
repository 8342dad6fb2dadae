/*
 * Drives the click window, where a range of bars and beats is paired with a resolution from the
 * values the player offers for that range. The offered list is read anew when the window opens and
 * whenever the window asks for it, and a create or change request goes through only with a value
 * from that list. The wanted resolution is remembered apart from the shown one, so it can return
 * after a range that did not offer it.
 */
#include "app/timeline/click_tool_controller.h"

#include <algorithm>

#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

ClickToolController::ClickToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, true) {}

void ClickToolController::connectToolSignals() {
  connectRangeSignals(SIGNAL(createClickRequest(QString,int,QString,int,int)), SLOT(onClickCreationRequest(QString,int,QString,int,int)),
                      SIGNAL(changeClickRequest(QString,int,QString,int,int)), SLOT(onClickChangeRequest(QString,int,QString,int,int)),
                      SIGNAL(clickToolClosing()), SLOT(onClickToolClosing()));
  connectWindow(SIGNAL(updateAvailableClicks()), SLOT(updateClicksModel()));
}

void ClickToolController::onClickButtonClicked(TL::BarsBeats startBarsBeats, TL::BarsBeats endBarsBeats) {
  openForRange(startBarsBeats, endBarsBeats);
  updateClicksModel();
}

// The value is checked against the list the window holds now. Zero is refused in any case, as it
// stands for no selection.
bool ClickToolController::acceptResolution_(int value) {
  if (value > 0 && windowProperty("clickCountModel").toList().contains(QVariant(value))) {
    return true;
  }
  refuse(QString::fromLatin1(kBadResolution));
  return false;
}

void ClickToolController::onClickCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptResolution_(value)) {
    return;
  }
  createInRange<CL::Click>(startBar, startBeat, endBar, endBeat, value);
}

void ClickToolController::onClickEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent)) {
    return;
  }
  updateClicksModel();
  // Set after the list is filled for the event's range, because that update may take the box's old
  // value as the wanted one.
  m_wanted = qarnEvent->int_value();
  showResolution_(m_wanted);
}

void ClickToolController::onClickChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  if (!acceptResolution_(value)) {
    return;
  }
  changeRange(startBar, startBeat, endBar, endBeat, value);
}

void ClickToolController::onClickToolClosing() { emit clickToolClosing(); }

void ClickToolController::updateClicksModel() {
  QObject* inBar = child("inBarInput");
  QObject* inBeat = child("inBeatInput");
  QObject* outBar = child("outBarInput");
  QObject* outBeat = child("outBeatInput");
  if (inBar == nullptr || inBeat == nullptr || outBar == nullptr || outBeat == nullptr || player() == nullptr) {
    return;
  }
  const uint32_t inTick =
      tickOf(inBar->property("displayText").toString(), inBeat->property("displayText").toString().toInt());
  const uint32_t outTick =
      tickOf(outBar->property("displayText").toString(), outBeat->property("displayText").toString().toInt());
  // Read before the model changes, which moves the box.
  if (const int shown = shownResolution_(); shown != m_shown) {
    // A value other than the one last set here was picked in the window and becomes the wanted
    // one. With 16 wanted and only 4 and 8 offered, 4 is shown and 16 stays wanted; once 16 is
    // offered again it is selected, unless 8 was picked meanwhile.
    m_wanted = shown;
  }
  QVariantList values;
  for (int value : player()->GetClickValues(inTick, outTick)) {
    values.append(value);
  }
  setWindowProperty("clickCountModel", values);
  showResolution_(m_wanted);
}

int ClickToolController::shownResolution_() const {
  const QVariantList values = windowProperty("clickCountModel").toList();
  const int index = windowProperty("clickCountIndex").toInt();
  return index >= 0 && index < values.size() ? values.at(index).toInt() : 0;
}

// A value not in the list falls back to the first entry, with a notice if it is above 0. What is
// really shown is read back last, so that the next update does not mistake this fallback for a
// pick.
void ClickToolController::showResolution_(int value) {
  const int index = static_cast<int>(windowProperty("clickCountModel").toList().indexOf(value));
  setWindowProperty("clickCountIndex", std::max(index, 0));
  setWindowProperty("resolutionNotice", index < 0 && value > 0 ? QString::fromLatin1(kNotOffered) : QString());
  m_shown = shownResolution_();
}

}  // namespace qarn::qt
