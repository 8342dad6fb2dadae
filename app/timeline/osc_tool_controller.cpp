#include "app/timeline/osc_tool_controller.h"

#include <algorithm>

#include "app/osc/network_list_model.h"
#include "app/timeline/bar_list_model.h"
#include "app/timeline/caesura_tool_controller.h"
#include "core/events.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {

std::unique_ptr<NetworkListModel> Networks(Interface* player) {
  return std::make_unique<NetworkListModel>(player != nullptr ? player->GetNetworks() : CL::NetworkPathVectorT{});
}

}  // namespace

OscToolController::OscToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                                     QObject* parent)
    : EditToolController(engine, QUrl(QString::fromLatin1(kWindowUrl)), editTarget, std::move(player), kEventCode,
                         parent, true),
      m_networks(Networks(this->player().get())) {
  setWindowProperty("networkModel", QVariant::fromValue(static_cast<QObject*>(m_networks.get())));
}

OscToolController::~OscToolController() {
  // The window may wait for deletion a little longer than the list lives.
  setWindowProperty("networkModel", QVariant::fromValue(static_cast<QObject*>(nullptr)));
}

void OscToolController::connectToolSignals() {
  connectWindow(SIGNAL(createRequest(QString, int, QString, QString, qreal)),
                SLOT(onToolCreationRequest(QString, int, QString, QString, double)));
  connectWindow(SIGNAL(changeRequest(QString, int, QString, QString, qreal)),
                SLOT(onToolChangeRequest(QString, int, QString, QString, double)));
  connectWindow(SIGNAL(toolClosing()), SLOT(onToolClosing()));
  connectWindow(SIGNAL(inBeatInputUpdateRequest(QVariant)), SLOT(onInBeatInputUpdateRequest(QVariant)),
                "barAndBeatPanel");
}

void OscToolController::updateInputs() {
  setWindowProperty("inShift", 0.0);
  UpdateInShiftLimits(*this, qmlObject());
}

void OscToolController::onToolButtonClicked(TL::BarsBeats position, uint32_t minStartTick) {
  setMinStartTick(minStartTick);
  if (qmlObject() == nullptr) {
    return;
  }
  setBarInput(position);
  setBeatInput(position);
  setInShiftMin(minStartTick);
  // A new cue goes to the first destination unless the user picks another; with none
  // chosen it would be sent nowhere.
  if (windowProperty("networkCurrentIndex").toInt() < 0 && m_networks->rowCount() > 0) {
    setWindowProperty("networkCurrentIndex", 0);
  }
  setWindowProperty("visible", true);
  updateInputs();
}

void OscToolController::onToolCreationRequest(const QString& bar, int beat, const QString& value,
                                              const QString& networkId, double inShift) {
  const uint32_t beatTick = std::max(tickOf(bar, beat), barList()->startTick());
  CL::Osc cue(ShiftedTick(beatTick, inShift, 0), eventId_(),
              CL::OscProperties(value.toStdString(), networkId.toStdString()));
  addEvent(cue);
}

void OscToolController::onToolEdit(cmn::QarnEvent* qarnEvent, uint32_t minStartTick) {
  if (qmlObject() == nullptr || qarnEvent == nullptr || player() == nullptr) {
    return;
  }
  setWindowProperty("isEdit", true);
  setMinStartTick(minStartTick);
  const TL::BarsBeats position = player()->GetBarBeatLeftByTick(qarnEvent->start());
  setBarInput(position);
  setBeatInput(position);
  // The limits for this position, the lowest shift included: at the song's first,
  // partial beat that is the minimum start; anywhere else 0. (Writing the first beat's
  // minimum at every position would clamp the cue's own shift, and an untouched OK
  // would move it.)
  updateInputs();
  const unsigned available = player()->GetAvailableShiftAfterBarBeat(position.tick, true);
  setWindowProperty("inShiftMax", available);
  setWindowProperty("inShiftEnabled", available != 0);
  setWindowProperty("inShift", static_cast<double>(qarnEvent->start()) - static_cast<double>(position.tick));
  const CL::OscProperties properties = qarnEvent->osc_properties();
  setStrValue(QString::fromStdString(properties.Message()));
  // No destination with the cue's id: none chosen.
  int row = -1;
  for (int i = 0; i < m_networks->rowCount(); ++i) {
    if (m_networks->data(m_networks->index(i), NetworkListModel::NetworkIdRole).toString().toStdString() ==
        properties.NetworkId()) {
      row = i;
      break;
    }
  }
  setWindowProperty("networkCurrentIndex", row);
  setWindowProperty("eventId", QString::fromStdString(qarnEvent->EventId()));
  setWindowProperty("visible", true);
  setEditedEvent(qarnEvent);
}

void OscToolController::onToolChangeRequest(const QString& bar, int beat, const QString& value,
                                            const QString& networkId, double inShift) {
  if (cmn::QarnEvent* event = editedEvent()) {
    const uint32_t floor = player() != nullptr ? player()->GetCurrentStartTickIndex() : 0;
    const uint32_t tick = ShiftedTick(tickOf(bar, beat), inShift, floor);
    // Only a move the editor took is written to the cue itself; a refused one would
    // move it anyway, with nothing to undo.
    if (editEventStartEndValues(*event, tick, tick)) {
      event->SetStartEnd(tick, tick);
    }
    editEventOscProperties(*event, CL::OscProperties(value.toStdString(), networkId.toStdString()));
  }
  emit valuesUpdated();
}

void OscToolController::onToolClosing() { emit toolClosing(); }

}  // namespace qarn::qt
