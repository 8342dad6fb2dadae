#pragma once
// The transpose tool: a range played some half steps up or down.
// GUI thread only.

#include <QString>
#include <QVariant>

#include <memory>

#include "app/timeline/range_tool_controller.h"

namespace qarn::qt {

class TransposeToolController : public RangeToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TransposeTool.qml";
  static constexpr uint8_t kEventCode = 67;
  static constexpr int kMinHalfSteps = -6;
  static constexpr int kMaxHalfSteps = 6;
  static constexpr const char* kBadHalfSteps = "The Half Steps must be a whole number from -6 to 6.";
  static constexpr const char* kNoChange = "A transposition of +0 changes nothing.";

  TransposeToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                   QObject* parent = nullptr);
  void connectToolSignals() override;

 signals:
  void transposeToolClosing();

 public slots:
  void onTransposeButtonClicked(TL::BarsBeats startBarsBeats = {}, TL::BarsBeats endBarsBeats = {});
  void onTransposeCreationRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onTransposeEdit(cmn::QarnEvent* qarnEvent);
  void onTransposeChangeRequest(const QString& startBar, int startBeat, const QString& endBar, int endBeat, int value);
  void onTransposeToolClosing();

 private:
  // Refuses half steps outside the limits or none at all in the window; says whether
  // they may be used.
  bool acceptHalfSteps_(int value);
};

}  // namespace qarn::qt
