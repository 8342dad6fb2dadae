#pragma once
// The edit bar's controller: keeps the edit, delete, undo, redo, save and share
// buttons in step with the edit model, the editor's history and the edit-allowed flag,
// and turns the bar's presses into requests. Wraps the bar item of the edit panel.
// GUI thread only.

#include <QPointer>

#include <memory>

#include "app/shell/qml_controller.h"

namespace cmn {
class QarnEvent;
}

namespace qarn::qt {

class EditModel;

class TimelineEditController : public QmlController {
  Q_OBJECT

 public:
  TimelineEditController(std::shared_ptr<EditModel> editModel, QObject* bar, QQmlEngine* engine, bool editAllowed);

  void updateUndoRedoState();
  void updateEditDeleteEnabled();
  void setChangeLogModified(bool unlessBackToSaved = false);
  void markSaved();
  void markSavedAndUploaded();
  void setSaveEnabled(bool enabled);
  bool editAllowed() const { return m_editAllowed; }

 signals:
  void EditButtonSignal(cmn::QarnEvent* event);
  void UndoRedoStateUpdated(bool canUndo, bool canRedo, bool canSave, bool canShare);
  void DeleteRequested();
  void UndoRequested();
  void RedoRequested();

 public slots:
  void OnAdminPermissionSet(bool admin);
  void OnEditButton_();
  void OnSaveButton_();
  void OnSaveAndUploadButton_();

 private:
  static void setEnabled_(QObject* button, bool enabled);

  std::shared_ptr<EditModel> m_editModel;
  QPointer<QObject> m_edit, m_delete, m_undo, m_redo, m_save, m_share;
  bool m_editAllowed = false;
};

}  // namespace qarn::qt
