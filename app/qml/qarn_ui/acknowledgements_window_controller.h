#pragma once
// Opens one AcknowledgementsWindow (it shows itself) and loads the acknowledgements text
// into it. The controller owns its window.

#include "app/shell/qml_controller.h"

#include <QString>

namespace qarn::qt {

class AcknowledgementsWindowController : public QmlController {
  Q_OBJECT

 public:
  // A file that cannot be read gives the window an error line in place of the text; a
  // window that cannot be created is reported by the base and gets nothing.
  AcknowledgementsWindowController(QObject* parent, QQmlEngine* engine, const QString& filePath);
  ~AcknowledgementsWindowController() override;

  static QUrl windowUrl();
};

}  // namespace qarn::qt
