// The main controller's mixer and MIDI manager entry points.
#include <iostream>

#include "app/devices/midi_manager_controller.h"
#include "app/shell/app_settings.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"

namespace qarn::qt {

// Opens the MIDI manager from the menu: the menu's click signal leads to a slot that reloads the
// settings, replaces the controller with a fresh one, wires it and shows its window. The
// connection is unique, so wiring it again adds no second one.
void MusicalMainController::connectMidiManagerSignals_() {
  if (m_menu)
    connect(m_menu.get(), &ResponsiveMenuController::midiCommandsClicked, this,
            &MusicalMainController::ShowMidiManager_, Qt::UniqueConnection);
}

void MusicalMainController::ShowMidiManager_() {
  if (!m_showManager)
    return;
  if (m_appSettings)
    m_appSettings->load();
  // Emptied first, so the old manager is destroyed before its successor is built; its connections
  // go with it.
  m_midiManager.reset();
  m_midiManager = std::make_unique<MidiManagerController>(engine(), m_showManager, m_appSettings, qmlObject());
  connect(this, &MusicalMainController::MidiLearned, m_midiManager.get(), &MidiManagerController::MidiLearned);
  connect(this, &MusicalMainController::MidiUnlearned, m_midiManager.get(), &MidiManagerController::MidiUnlearned);
  connect(m_midiManager.get(), &QmlController::error, this, &MusicalMainController::onError);
  if (m_midiManager->qmlObject() != nullptr)
    m_midiManager->setVisible(true);
}

}  // namespace qarn::qt
