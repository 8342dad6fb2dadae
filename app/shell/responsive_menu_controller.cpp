/*
 * Carries state and clicks between C++ and a menu item that a view already made. The constructor
 * writes the start-up properties and wires the item's signals once; later calls write the edit
 * state back as properties. Clicks are relayed signal to signal with no code between, except the
 * about click, which opens a window the item itself holds. The item is borrowed, so methods fetch
 * it through qmlObject() and do nothing when it is null.
 */
#include "app/shell/responsive_menu_controller.h"

#include <QMetaObject>
#include <QVariant>

#include <iostream>

namespace qarn::qt {
namespace {

// Signal-to-signal connection by the item's signal name; a missing signal is a fault of
// the QML, reported once on standard error.
void Forward(QObject* item, const char* itemSignal, QObject* controller, const char* controllerSignal) {
  // Names are matched at run time, because a signal declared in QML has no C++ member to point at.
  // The SIGNAL and SLOT macros prefix the text with a code that tells them apart, so the receiving
  // side may be a slot too. A failed match leaves the other connections working.
  if (!QObject::connect(item, itemSignal, controller, controllerSignal)) {
    std::cerr << "ResponsiveMenu: cannot connect " << itemSignal << "\n";
  }
}

}  // namespace

ResponsiveMenuController::ResponsiveMenuController(bool showAudioManager, const QString& appName, QObject* menuItem,
                                                   QQmlEngine* engine, bool oscEnabled)
    : QmlController(menuItem, engine), m_appName(appName) {
  QObject* item = qmlObject();
  if (item == nullptr) {
    return;
  }
  item->setProperty("showAudioManager", showAudioManager);
  item->setProperty("oscEnabled", oscEnabled);
  item->setProperty("appName", appName);

  Forward(item, SIGNAL(aboutClicked()), this, SLOT(AboutClicked_()));
  Forward(item, SIGNAL(midiCommandsClicked()), this, SIGNAL(midiCommandsClicked()));
  Forward(item, SIGNAL(oscManagerClicked()), this, SIGNAL(oscManagerClicked()));
  Forward(item, SIGNAL(audioManagerClicked()), this, SIGNAL(audioManagerClicked()));
  Forward(item, SIGNAL(sfxManagerClicked()), this, SIGNAL(sfxManagerClicked()));
  Forward(item, SIGNAL(playPause()), this, SIGNAL(PlayPauseRequested()));
  Forward(item, SIGNAL(stop()), this, SIGNAL(StopRequested()));
  Forward(item, SIGNAL(continuePlay()), this, SIGNAL(ContinuePlayRequested()));
  Forward(item, SIGNAL(nextMarker()), this, SIGNAL(SeekNextMarkerRequested()));
  Forward(item, SIGNAL(previousMarker()), this, SIGNAL(SeekPrevMarkerRequested()));
  Forward(item, SIGNAL(nextBar()), this, SIGNAL(SeekNextBarRequested()));
  Forward(item, SIGNAL(previousBar()), this, SIGNAL(SeekPrevBarRequested()));
  Forward(item, SIGNAL(zoomIn()), this, SIGNAL(ZoomInRequested()));
  Forward(item, SIGNAL(zoomOut()), this, SIGNAL(ZoomOutRequested()));
  Forward(item, SIGNAL(deleteSelected()), this, SIGNAL(DeleteRequested()));
  Forward(item, SIGNAL(undo()), this, SIGNAL(UndoRequested()));
  Forward(item, SIGNAL(redo()), this, SIGNAL(RedoRequested()));
  Forward(item, SIGNAL(getLatestLogClicked()), this, SIGNAL(getLatestChangelogClicked()));
  Forward(item, SIGNAL(saveClicked()), this, SIGNAL(saveRequested()));
  Forward(item, SIGNAL(shareClicked()), this, SIGNAL(shareRequested()));
  Forward(item, SIGNAL(selectAll()), this, SIGNAL(selectAllRequested()));
}

ResponsiveMenuController::~ResponsiveMenuController() = default;

void ResponsiveMenuController::SetAdminPermission(bool admin) {
  if (m_menuBar && m_menuBar->qmlObject() != nullptr) {
    m_menuBar->qmlObject()->setProperty("isAdmin", admin);
  }
}

void ResponsiveMenuController::UpdateUndoRedoState(bool canUndo, bool canRedo, bool canSave, bool canShare) {
  // Either entry may be null: without a second menu bar the list is the item and nullptr, and the
  // loop skips the latter.
  for (QObject* target : {qmlObject(), m_menuBar ? m_menuBar->qmlObject() : nullptr}) {
    if (target == nullptr) {
      continue;
    }
    target->setProperty("canUndo", canUndo);
    target->setProperty("canRedo", canRedo);
    target->setProperty("canSave", canSave);
    target->setProperty("canShare", canShare);
  }
}

void ResponsiveMenuController::AboutClicked_() {
  QObject* item = qmlObject();
  if (item == nullptr) {
    return;
  }
  // Looked up at each click; a missing property, or one that holds no object, gives null and the
  // click does nothing.
  auto* about = item->property("aboutWindow").value<QObject*>();
  if (about != nullptr) {
    QMetaObject::invokeMethod(about, "open");
  }
}

}  // namespace qarn::qt
