#pragma once
// The "OSC Manager" window: whether remote commands are taken and on which port, the
// show's network destinations, and the network patch export. Edits change the window's
// model at once and reach the caller only through OK, as one report of the settings and
// the destinations. GUI thread only; a new controller is made each time it opens.

#include "app/osc/network_list_model.h"
#include "app/osc/osc_settings.h"
#include "app/shell/qml_controller.h"
#include "core/event_properties.h"

#include <QString>

#include <memory>

class Interface;

namespace qarn::qt {

class OscManagerController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/OscManager.qml";
  static constexpr const char* kPortError = "OSC Listening Port must be a number from 1 to 65535.";

  OscManagerController(QQmlEngine* engine, const osc::OscSettings& settings, std::shared_ptr<Interface> player,
                       QObject* parent = nullptr);
  ~OscManagerController() override;

  NetworkListModel* networkModel() const { return m_networks.get(); }

 signals:
  void oscSettingsUpdated(osc::OscSettings settings, const CL::NetworkPathVectorT& networks);

 private slots:
  void onOkayClicked_();
  void exportQLab_(const QString& folder);
  void onCreateNetwork_(const QString& ip, int port, const QString& mode, const QString& name);
  void onEditNetwork_(int index, const QString& ip, int port, const QString& mode, const QString& name,
                      const QString& networkId);

 private:
  // False, with the "OSC Settings" error, for a port outside 1-65535.
  bool checkPort_(int port);

  std::shared_ptr<Interface> m_player;
  std::unique_ptr<NetworkListModel> m_networks;
  // Kept for what the window does not show (the listening address).
  osc::OscSettings m_settings;
};

}  // namespace qarn::qt
