// The main controller's devices and OSC windows: the OSC manager, the audio output
// window and the output paths, and what their confirmations change.
#include "app/devices/audio_manager_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/osc/osc_manager_controller.h"
#include "app/shell/app_settings.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/player_factory.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/timeline/edit_controller.h"
#include "core/editor.h"
#include "player_core/interface.h"
#include "sfx/audio_device.h"

#include <stdexcept>

namespace qarn::qt {

// Opens the OSC, audio output and output path windows, and carries what the user confirms in them
// to the player, the stored settings and the change log. The OSC and audio windows are built anew
// at each request, while the output paths window is built ahead, hidden, and only shown later.
// Edits to networks or paths end in changeLogEdited_(), which refreshes the views and marks the
// log as unsaved. Exceptions from applying a confirmation are caught in its handler and go to
// onError. The lister has to be set before a window is built, since it is handed over at
// construction.
void MusicalMainController::setDeviceLister(std::shared_ptr<const audio::DeviceControlInterface> lister) {
  m_deviceLister = std::move(lister);
}

// Resetting an empty pointer does nothing, so this can run with no window open. m_outputPaths is a
// shared pointer: the reset drops this reference, and a copy held elsewhere would keep the
// controller alive.
void MusicalMainController::releaseDeviceWindows_() {
  // Each holds the running show's interface or model; none may outlive the show.
  m_oscManager.reset();
  m_audioManager.reset();
  m_outputPaths.reset();
}

// Needs the player, whose path map the controller is given; without one, m_outputPaths keeps its
// earlier value and ShowOutputPaths_() acts on that.
void MusicalMainController::createOutputPaths_() {
  if (!m_player) {
    return;
  }
  m_outputPaths = std::make_shared<OutputPathsManagerController>(m_player->GetOutputPathMap(), engine(), qmlObject(),
                                                                 m_showFolder, m_deviceLister);
  connect(m_outputPaths.get(), &OutputPathsManagerController::AddOutputPathSignal, this,
          &MusicalMainController::onAddOutputhPath);
  connect(m_outputPaths.get(), &OutputPathsManagerController::RemoveOutputPathSignal, this,
          &MusicalMainController::onRemoveOutputhPath);
  connect(m_outputPaths.get(), &QmlController::error, this, &MusicalMainController::onError);
  if (m_outputPaths->qmlObject() != nullptr) {
    m_outputPaths->setVisible(false);
  }
}

void MusicalMainController::connectDeviceSignals_() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  // Makes a repeated call harmless: without it, a second run would connect the same slots again
  // and one click would open a window twice. Qt supports this flag for member functions, not for
  // lambdas.
  const auto unique = Qt::UniqueConnection;
  connect(window, SIGNAL(outputPathsOpened()), this, SLOT(ShowOutputPaths_()), unique);
  if (m_menu) {
    connect(m_menu.get(), &ResponsiveMenuController::audioManagerClicked, this,
            &MusicalMainController::ShowAudioManager_, unique);
    if (m_factory->oscEnabled) {
      connect(m_menu.get(), &ResponsiveMenuController::oscManagerClicked, this, &MusicalMainController::ShowOscManager_,
              unique);
    }
  }
}

void MusicalMainController::ShowOscManager_() {
  // Reset first so the old controller is destroyed before its successor is constructed; assignment
  // alone would have both alive for a moment.
  m_oscManager.reset();
  m_oscManager = std::make_unique<OscManagerController>(engine(), m_oscSettings, m_player, qmlObject());
  connect(m_oscManager.get(), &OscManagerController::oscSettingsUpdated, this,
          &MusicalMainController::onOscSettingsUpdated_);
  connect(m_oscManager.get(), &QmlController::error, this, &MusicalMainController::onError);
  if (m_oscManager->qmlObject() != nullptr) {
    m_oscManager->setVisible(true);
  }
}

void MusicalMainController::ShowAudioManager_() {
  m_audioManager.reset();
  m_audioManager = std::make_unique<AudioManagerController>(engine(), m_player, qmlObject(), m_deviceLister);
  connect(m_audioManager.get(), &QmlController::error, this, &MusicalMainController::onError);
  connect(m_audioManager.get(), &AudioManagerController::audioSettingsUpdated, this,
          &MusicalMainController::onAudioSettingsUpdated);
  if (m_audioManager->qmlObject() != nullptr) {
    m_audioManager->setVisible(true);
  }
}

void MusicalMainController::ShowOutputPaths_() {
  if (m_outputPaths) {
    m_outputPaths->showWindow();
  }
}

// Returns one line per pending save, joined by newlines without a trailing one, and an empty
// string when nothing is pending.
std::string MusicalMainController::pendingSettingsSaves() const {
  std::string lines;
  const auto add = [&lines](const std::string& what, const std::string& problem) {
    if (!lines.empty())
      lines += "\n";
    // A reported problem replaces the whole sentence, so it has to read as a full line by itself.
    lines += problem.empty() ? what + " are being saved." : problem;
  };
  if (m_appSettings && m_appSettings->savesPending())
    add("The general settings", m_appSettings->pendingSaveProblem());
  if (m_player) {
    // The first letter is swapped for a capital: "the show settings" would become "The show
    // settings". Names must therefore start with "t" and not be empty, as substr(1) throws on an
    // empty string.
    for (const auto& [what, problem] : m_player->PendingSettingsSaves())
      add("T" + what.substr(1), problem);
  }
  return lines;
}

void MusicalMainController::saveSettingsForClose() {
  if (m_appSettings)
    m_appSettings->saveLater();
  if (m_player)
    m_player->SaveSettingsLater();
}

void MusicalMainController::closeWithoutSettings() {
  if (m_appSettings)
    m_appSettings->closeWithoutWaiting();
  if (m_player)
    m_player->CloseWithoutWaitingForSettings();
}

void MusicalMainController::onAudioSettingsUpdated() {
  try {
    if (!m_audioManager || !m_player) {
      return;
    }
    // Kept in a local string so that the pointer from c_str() stays valid during the call, and so
    // the same name is stored as default below.
    const std::string device = m_audioManager->outputDeviceName().toStdString();
    m_player->Stop();
    m_player->SetOutputDeviceUid(device.c_str());
    const double volume = m_audioManager->outputVolume();
    m_player->SetVolume(volume, qarn_audio::VolumeType::Main);
    // Reached only when the player calls above did not throw, so a device that made them throw
    // does not become the default.
    if (m_appSettings) {
      m_appSettings->setDefaultVolume(volume);
      m_appSettings->setDefaultOutputDeviceString(QString::fromStdString(device));
      // Saved off the window's thread; a save that waits or fails is told on the status line.
      m_appSettings->saveLater();
    }
  } catch (const std::exception& e) {
    onError(e.what(), "Error Updating Audio Settings");
  }
}

void MusicalMainController::onOscSettingsUpdated_(qarn::osc::OscSettings newSettings,
                                                  const CL::NetworkPathVectorT& newNetworks) {
  try {
    // Runs before the change log is touched: if it throws, the networks are not updated, yet the
    // new settings still take effect below.
    newSettings.save(oscSettingsPath());
    if (m_showManager) {
      CL::Editor* editor = m_showManager->pauseAndGetEditor();
      // Thrown so that it reaches the same error message as a failed save; by then the settings
      // file is already written.
      if (editor == nullptr) {
        throw std::runtime_error("The change log cannot be edited.");
      }
      editor->UpdateNetworks(newNetworks);
      changeLogEdited_();
    }
  } catch (const std::exception& e) {
    onError(e.what(), "OSC Settings Failed to Save");
  }
  // Taken for this run whether or not they could be stored.
  m_oscSettings = newSettings;
  setUpOsc();
}

void MusicalMainController::onAddOutputhPath(const CL::OutputPath& path) {
  if (!m_player) {
    return;
  }
  try {
    // The player makes the edit first. If it throws, changeLogEdited_() is skipped and a failed
    // edit does not mark the log as modified.
    m_player->onAddOutputhPath(path);
    changeLogEdited_();
  } catch (const std::exception& e) {
    onError(e.what(), "Edit Failed");
  }
}

void MusicalMainController::onRemoveOutputhPath(const CL::OutputPath& path) {
  if (!m_player) {
    return;
  }
  try {
    m_player->onRemoveOutputhPath(path);
    changeLogEdited_();
  } catch (const std::exception& e) {
    onError(e.what(), "Edit Failed");
  }
}

void MusicalMainController::changeLogEdited_() {
  // The player takes the edited log, the views follow (the refresh reloads), and the
  // change needs a save, so closing asks about it.
  if (m_editController) {
    m_editController->onChangeLogEdited({});
    m_editController->markChangeLogModified();
  }
}

}  // namespace qarn::qt
