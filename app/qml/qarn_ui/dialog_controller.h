#pragma once
// Opens one FlatDialogWindow for one message and shows it at once, optionally with a
// "Do not show again" box whose answer lives in the application settings. The controller
// owns its window; destroying it removes the window even when it is still on screen.

#include "app/qml/qarn_ui/dialog_type.h"
#include "app/shell/app_settings.h"
#include "app/shell/qml_controller.h"

#include <memory>
#include <string>

namespace qarn::qt {

class DialogController : public QmlController {
  Q_OBJECT

 public:
  // With showCheckbox the settings are required (std::invalid_argument otherwise, before
  // any window exists). A dialog turned off under `dialogKey` is created but never shown.
  // When the window cannot be created the controller stays without one and shows nothing.
  DialogController(const std::string& text, const std::string& title, DialogType type, QObject* parent,
                   QQmlEngine* engine, std::shared_ptr<AppSettings> settings, bool showCheckbox,
                   const std::string& dialogKey);
  DialogController(const std::string& text, const std::string& title, DialogType type, QObject* parent,
                   QQmlEngine* engine);
  ~DialogController() override;

  // True when the key was never stored or is stored as true.
  bool isDialogEnabled() const;

  static QUrl windowUrl();

 public slots:
  // The user pressed OK with the box ticked: turn this dialog off from now on.
  void onCheckboxConfirmed();

 private:
  std::shared_ptr<AppSettings> m_settings;
  QString m_dialogKey;
};

}  // namespace qarn::qt
