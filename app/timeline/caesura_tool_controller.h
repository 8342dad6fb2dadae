#pragma once
// The caesura tool: a stop at one position, which may be shifted by a few ticks after
// its beat (the in-shift). GUI thread only.

#include <QVariant>

#include <cstdint>
#include <memory>

#include "app/timeline/edit_tool_controller.h"

namespace qarn::qt {

class CaesuraToolController : public EditToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/CaesuraTool.qml";
  static constexpr uint8_t kEventCode = 78;

  CaesuraToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                        QObject* parent = nullptr);
  void connectToolSignals() override;
  // The in-shift's limits for the position the boxes show: up to the next beat, and at
  // the song's first, partial beat not below the minimum start tick.
  void updateInputs() override;

 signals:
  void caesuraToolClosing();

 public slots:
  void onCaesuraButtonClicked(TL::BarsBeats position = {}, uint32_t MinStartTick = 0);
  void onCaesuraCreationRequest(const QVariant& bar, const QVariant& beat, double inShift);
  // Also takes the player's minimum start tick, so the in-shift limits at the first,
  // partial beat are those of a new caesura.
  void onCaesuraEdit(cmn::QarnEvent* qarnEvent);
  void onCaesuraChangeRequest(const QVariant& bar, const QVariant& beat, double inShift);
  void onCaesuraToolClosing();
};

// The shared part of the caesura's and the OSC cue's in-shift limits (after the OSC
// tool's own first step).
void UpdateInShiftLimits(EditToolController& tool, QObject* window);
// tick(bar, beat) + shift, truncated, then raised to `floor`: the order that keeps an
// untouched OK where the event was, also when its beat lies before the song's start.
uint32_t ShiftedTick(uint32_t beatTick, double shift, uint32_t floor);

}  // namespace qarn::qt
