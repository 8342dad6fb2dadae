/*
 * Declares the range tool's variant for cuts, which adds no state of its own to
 * RangeToolController, just a window, an event code and the slots that the window's requests
 * reach.
 */
#pragma once
// The cut tool: a range of the song that playback jumps over.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class CutToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/CutTool.qml";
  static constexpr uint8_t kEventCode = 66;

  CutToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void cutToolClosing();

 public slots:
  void onCutButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  // The positions stay QVariant because the slot signature has to match the QML signal's, as
  // connectToolSignals spells it out.
  void onCutCreationRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat);
  void onCutEdit(cmn::QarnEvent* qarnEvent);
  void onCutChangeRequest(const QVariant& startBar, const QVariant& startBeat, const QVariant& endBar, const QVariant& endBeat);
  void onCutToolClosing();
};

}  // namespace qarn::qt
