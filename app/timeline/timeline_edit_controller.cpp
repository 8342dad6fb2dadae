/*
 * Keeps the buttons of an edit bar in step with an EditModel and turns their clicks into signals.
 * Button states come from three inputs: the edit permission, the model's selected event and flags,
 * and the editor's undo and redo stacks. Nothing here watches those inputs, so whoever changes the
 * selection or the stacks must call the matching update method afterwards. Changes to the log and
 * finished saves are reported through the set and mark methods, which update the model's flags,
 * notify the dispatcher and then refresh the buttons.
 */
#include "app/timeline/timeline_edit_controller.h"

#include <QVariant>

#include "app/shell/show_manager.h"
#include "app/timeline/edit_model.h"
#include "core/editor.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"

namespace qarn::qt {

namespace {

// A null bar, or a property that is missing or holds no object, gives null, which setEnabled_
// skips; a bar may therefore lack some of the buttons.
QObject* Button(QObject* bar, const char* name) {
  return bar != nullptr ? bar->property(name).value<QObject*>() : nullptr;
}

}  // namespace

TimelineEditController::TimelineEditController(std::shared_ptr<EditModel> editModel, QObject* bar, QQmlEngine* engine,
                                               bool editAllowed)
    : QmlController(bar, engine),
      m_editModel(std::move(editModel)),
      m_edit(Button(bar, "editButtonControl")),
      m_delete(Button(bar, "deleteButtonControl")),
      m_undo(Button(bar, "undoButtonControl")),
      m_redo(Button(bar, "redoButtonControl")),
      m_save(Button(bar, "saveControl")),
      m_share(Button(bar, "shareControl")),
      m_editAllowed(editAllowed) {
  // What the edits start from is what is saved, unless it is already unsaved.
  if (m_editModel && !m_editModel->needsSave) {
    m_editModel->rememberSavedContent();
  }
  updateEditDeleteEnabled();
  if (bar != nullptr) {
    // The bar's signals are matched by name at run time, so renaming one there breaks its button
    // with only a runtime warning, not a compile error.
    connect(bar, SIGNAL(editButton()), this, SLOT(OnEditButton_()));
    connect(bar, SIGNAL(deleteButton()), this, SIGNAL(DeleteRequested()));
    connect(bar, SIGNAL(undoButton()), this, SIGNAL(UndoRequested()));
    connect(bar, SIGNAL(redoButton()), this, SIGNAL(RedoRequested()));
    connect(bar, SIGNAL(saveButton()), this, SLOT(OnSaveButton_()));
    connect(bar, SIGNAL(shareButton()), this, SLOT(OnSaveAndUploadButton_()));
  }
}

void TimelineEditController::setEnabled_(QObject* button, bool enabled) {
  if (button != nullptr) {
    button->setProperty("enabled", enabled);
  }
}

void TimelineEditController::updateUndoRedoState() {
  // Without an editor the method returns early: the buttons keep their last state and no signal
  // goes out.
  CL::Editor* editor = m_editModel && m_editModel->showManager ? m_editModel->showManager->getEditor() : nullptr;
  if (editor == nullptr) {
    return;
  }
  const bool canUndo = editor->CanUndo() && m_editAllowed;
  const bool canRedo = editor->CanRedo() && m_editAllowed;
  const bool canSave = m_editModel->needsSave && m_editAllowed;
  const bool canShare = m_editModel->needsUpload && m_editAllowed;
  setEnabled_(m_undo, canUndo);
  setEnabled_(m_redo, canRedo);
  setEnabled_(m_save, canSave);
  setEnabled_(m_share, canShare);
  emit UndoRedoStateUpdated(canUndo, canRedo, canSave, canShare);
}

void TimelineEditController::updateEditDeleteEnabled() {
  const bool enabled = m_editAllowed && m_editModel && m_editModel->selectedEvent != nullptr;
  setEnabled_(m_edit, enabled);
  setEnabled_(m_delete, enabled);
}

// needsUpload is set even when the log is back to its saved content. With unlessBackToSaved true
// and no difference, needsSave becomes false, so save is disabled while share stays enabled if
// editing is allowed.
void TimelineEditController::setChangeLogModified(bool unlessBackToSaved) {
  // A change that brings the log back to what was saved (an attacca state cycled back)
  // leaves nothing to save; a change told from elsewhere is taken at its word.
  m_editModel->needsSave = !unlessBackToSaved || m_editModel->differsFromSaved();
  const bool needsSave = m_editModel->needsSave;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, needsSave);
  const bool yes = true;
  m_editModel->needsUpload = true;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsUpload, yes);
  updateUndoRedoState();
}

// Leaves needsUpload alone, so content saved but not yet uploaded can still be shared.
void TimelineEditController::markSaved() {
  m_editModel->rememberSavedContent();
  m_editModel->needsSave = false;
  const bool no = false;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, no);
  updateUndoRedoState();
}

void TimelineEditController::markSavedAndUploaded() {
  m_editModel->rememberSavedContent();
  m_editModel->needsSave = false;
  m_editModel->needsUpload = false;
  const bool no = false;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, no);
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsUpload, no);
  updateUndoRedoState();
}

void TimelineEditController::setSaveEnabled(bool enabled) { setEnabled_(m_save, enabled); }

void TimelineEditController::OnAdminPermissionSet(bool admin) {
  m_editAllowed = admin;
  updateUndoRedoState();
  updateEditDeleteEnabled();
}

void TimelineEditController::OnEditButton_() { emit EditButtonSignal(m_editModel->selectedEvent); }

// Leaves needsSave untouched, so the next updateUndoRedoState enables the button again unless
// markSaved came first.
void TimelineEditController::OnSaveButton_() { setEnabled_(m_save, false); }

void TimelineEditController::OnSaveAndUploadButton_() { setEnabled_(m_save, false); }

}  // namespace qarn::qt
