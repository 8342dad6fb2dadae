#pragma once
// Drives the about popup of the main window's menu: fills in its version texts and logo
// and opens the acknowledgements window on request. The popup item belongs to its view;
// only the acknowledgements window last opened belongs to this controller.

#include "app/qml/qarn_ui/acknowledgements_window_controller.h"
#include "app/shell/qml_controller.h"

#include <QString>

#include <memory>

namespace qarn::qt {

class AboutWindowController : public QmlController {
  Q_OBJECT

 public:
  AboutWindowController(QObject* aboutItem, QQmlEngine* engine, const QString& version, const QString& logoSource,
                        const QString& acknowledgementsFilePath, const QString& versionIdentifier);
  ~AboutWindowController() override;

  // The acknowledgements window last opened; null before the first click.
  AcknowledgementsWindowController* acknowledgements() const { return m_acknowledgements.get(); }

 protected slots:
  // A fresh window each time; the one before is disposed of.
  void AcknowledgementsClicked();

 private:
  std::unique_ptr<AcknowledgementsWindowController> m_acknowledgements;
  QString m_acknowledgementsFilePath;
};

}  // namespace qarn::qt
