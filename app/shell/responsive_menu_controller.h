#pragma once
// The controller of the main window's menu item ("ResponsiveMenu"): sets the product's
// name and switches on the item and turns its signals into requests that the main
// controller and the edit controller connect to.

#include <QString>

#include <memory>

#include "app/shell/qml_controller.h"

namespace qarn::qt {

class ResponsiveMenuController : public QmlController {
  Q_OBJECT

 public:
  ResponsiveMenuController(bool showAudioManager, const QString& appName, QObject* menuItem, QQmlEngine* engine,
                           bool oscEnabled);
  ~ResponsiveMenuController() override;

 signals:
  void midiCommandsClicked();
  void oscManagerClicked();
  void audioManagerClicked();
  void aboutClicked();
  void UndoRequested();
  void RedoRequested();
  void DeleteRequested();
  void PlayPauseRequested();
  void StopRequested();
  void ContinuePlayRequested();
  void JumpToBarStartRequested();
  void SeekNextMarkerRequested();
  void SeekPrevMarkerRequested();
  void SeekNextBarRequested();
  void SeekPrevBarRequested();
  void ZoomInRequested();
  void ZoomOutRequested();
  void ViewPastLogsRequested();
  void sfxManagerClicked();
  void getLatestChangelogClicked();
  void shareRequested();
  void saveRequested();
  void selectAllRequested();

 public slots:
  void UpdateUndoRedoState(bool canUndo, bool canRedo, bool canSave, bool canShare);
  // The window's own menu follows the flag through the window; only the second menu
  // bar, when there is one, is told here.
  void SetAdminPermission(bool admin);

 private slots:
  void AboutClicked_();

 private:
  // A second, native menu bar; this program never makes one.
  std::unique_ptr<QmlController> m_menuBar;
  QString m_appName;
};

}  // namespace qarn::qt
