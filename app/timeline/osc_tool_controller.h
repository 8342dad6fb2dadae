#pragma once
// The OSC cue tool: a message sent to one network destination at one position, which
// may be shifted by a few ticks after its beat. Offered only where the product's OSC
// switch is on. GUI thread only.

#include <QString>

#include <cstdint>
#include <memory>

#include "app/timeline/edit_tool_controller.h"

namespace qarn {
class NetworkListModel;
}

namespace qarn::qt {

class OscToolController : public EditToolController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/OscTool.qml";
  static constexpr uint8_t kEventCode = 83;

  // Hands the window the show's network destinations as "networkModel".
  OscToolController(QQmlEngine* engine, std::shared_ptr<Interface> player, EditTarget* editTarget,
                    QObject* parent = nullptr);
  ~OscToolController() override;
  void connectToolSignals() override;
  // As the caesura tool's, after setting the shift back to 0.
  void updateInputs() override;

  NetworkListModel* networks() const { return m_networks.get(); }

 signals:
  void toolClosing();

 public slots:
  void onToolButtonClicked(TL::BarsBeats position = {}, uint32_t minStartTick = 0);
  void onToolCreationRequest(const QString& bar, int beat, const QString& value, const QString& networkId,
                             double inShift);
  void onToolEdit(cmn::QarnEvent* qarnEvent, uint32_t minStartTick = 0);
  void onToolChangeRequest(const QString& bar, int beat, const QString& value, const QString& networkId,
                           double inShift);
  void onToolClosing();

 private:
  std::unique_ptr<NetworkListModel> m_networks;
};

}  // namespace qarn::qt
