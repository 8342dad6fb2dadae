#include "app/timeline/click_tool_controller.h"

#include <algorithm>

#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

ClickToolController::ClickToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                   QObject* parent)
    : RangeToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                          parent, false) {}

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

void ClickToolController::onClickCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
  const uint32_t start = startTick(startBar, startBeat);
  const uint32_t end = endTick(endBar, endBeat);
  if (!acceptRange(start, end)) {
    return;
  }
  CL::Click event(start, end, eventId_(), value);
  addEvent(event);
}

void ClickToolController::onClickEdit(cmn::QarnEvent* qarnEvent) {
  if (!openEdit(qarnEvent, false)) {
    return;
  }
  updateClicksModel();
  // A resolution no longer offered leaves the box on its first entry.
  const int index = static_cast<int>(windowProperty("clickCountModel").toList().indexOf(qarnEvent->int_value()));
  setWindowProperty("clickCountIndex", std::max(index, 0));
}

void ClickToolController::onClickChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value) {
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
  QVariantList values;
  for (int value : player()->GetClickValues(inTick, outTick)) {
    values.append(value);
  }
  setWindowProperty("clickCountModel", values);
  setWindowProperty("clickCountIndex", 0);
}

}  // namespace qarn::qt
