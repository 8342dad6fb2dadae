// The main controller's part in the sound-effect screens: the effect manager window,
// made with the main window, handed each loaded show's player, shown from the menu, and
// the news that the show's effect instances were edited.
#include <QUrl>

#include <iostream>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/shell/musical_main_controller.h"
#include "app/timeline/edit_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/timeline/edit_model.h"

namespace qarn::qt {

void MusicalMainController::createEffectManager_() {
  // No player yet: the show load hands it over.
  m_sfxManager = std::make_unique<SfxManagerToolController>(
      engine(), QUrl(QString::fromLatin1(SfxManagerToolController::kWindowUrl)), nullptr, qmlObject(), true);
  // Installed effects that cannot be read leave the manager empty; the status line says why.
  if (!m_sfxManager->manifestError().empty()) {
    setStatus(QString::fromStdString(m_sfxManager->manifestError()));
  }
}

void MusicalMainController::releaseEffectManagerInterface_() {
  if (m_sfxManager) {
    m_sfxManager->releaseInterface();
  }
}

void MusicalMainController::handEffectManagerInterface_() {
  if (m_sfxManager) {
    m_sfxManager->setInterface(m_player);
  }
}

void MusicalMainController::connectEffectManagerSignals_() {
  if (!m_sfxManager) {
    return;
  }
  const auto unique = Qt::UniqueConnection;
  connect(m_sfxManager.get(), &SfxManagerToolController::soundEffectsUpdated, this,
          &MusicalMainController::onSoundEffectsUpdated, unique);
  // The instance editor's failures (a read-only change log) reach the one dialog.
  connect(m_sfxManager.get(), &QmlController::error, this, &MusicalMainController::onError, unique);
  if (m_menu) {
    connect(m_menu.get(), &ResponsiveMenuController::sfxManagerClicked, this, &MusicalMainController::showEffectManager,
            unique);
  }
}

void MusicalMainController::showEffectManager() {
  if (m_sfxManager) {
    m_sfxManager->show();
  }
}

void MusicalMainController::onSoundEffectsUpdated() {
  // The instances live in the change log: the player takes the edited log, the views
  // follow, and the edit needs saving and sharing like any other (the refresh reloads).
  if (m_editController) {
    m_editController->onChangeLogEdited({});
  } else if (m_editModel) {
    m_editModel->needsSave = true;
    m_editModel->needsUpload = true;
  }
}

}  // namespace qarn::qt
