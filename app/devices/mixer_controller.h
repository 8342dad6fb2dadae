#pragma once
// The product-independent base of the mixer controllers: it wraps the main window's
// mixer item, which it borrows.

#include "app/shell/qml_controller.h"

namespace qarn::qt {

class MixerController : public QmlController {
  Q_OBJECT

 public:
  MixerController(QObject* mixerItem, QQmlEngine* engine) : QmlController(mixerItem, engine) {}
  // Takes the settings files another copy of the program saved (it ended, and this copy
  // edits from now on), keeping what was changed here, and shows them.
  virtual void reloadSettings() {}
};

}  // namespace qarn::qt
