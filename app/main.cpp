// The program's entry: the application object runs the whole program in its
// constructor; the exit code is 0 in every orderly outcome.
#include <QtQml/qqmlextensionplugin.h>

#include "app/shell/musical_app.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  // First of all: a terminal closed or a kill while the program starts closes it in order.
  qarn::qt::InstallTerminationSignals();
  { qarn::qt::VeloraApp app(argc, argv); }
  return 0;
}
