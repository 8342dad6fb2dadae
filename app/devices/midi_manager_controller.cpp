/*
 * Shows the engine's command bindings as rows and its MIDI inputs as a list, and sends the user's
 * changes back. The window's constructor reads commands, bindings and sources once and makes one
 * row per command. An edit travels from the row's signal through its stored numbers to commit_ and
 * the engine; a report travels the other way, through MidiLearned or MidiUnlearned to the row with
 * that command id. Rows and window ask the show manager for the engine at each use, since it can
 * be null. Learns are cancelled through the rows, so this has to happen while they still exist.
 */
#include "app/devices/midi_manager_controller.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "app/devices/string_value_list_model.h"
#include "app/shell/app_settings.h"
#include "app/shell/show_manager.h"
#include "core/voice_message.h"
#include "midi/midi_commands.h"
#include "player_core/interface.h"

namespace qarn::qt {
namespace {

const char* const kSourceErrorTitle = "MIDI Source Error";

// A status without a known name is shown as its decimal number, so the list has a text for every
// status the engine allows.
QString StatusName(int status) {
  const auto it = std_midi::sb::status_names.find(static_cast<unsigned char>(status));
  return it != std_midi::sb::status_names.end() ? QString::fromStdString(it->second) : QString::number(status);
}

}  // namespace

// --- one command row ---

MidiManagerCommandController::MidiManagerCommandController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager,
                                                           unsigned commandId, const QString& commandName,
                                                           bool learned, bool learning, int status, int channel,
                                                           int note, QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kRowUrl)), parent),
      m_showManager(std::move(showManager)),
      m_commandId(commandId),
      m_channel(channel),
      m_note(note),
      m_status(status) {
  // Without an item the row still keeps its binding numbers, but it gets no status list and no
  // connections.
  QObject* row = qmlObject();
  if (row == nullptr)
    return;
  row->setProperty("commandName", commandName);
  m_statusList = std::make_unique<StringValueListModel>();
  if (auto player = m_showManager ? m_showManager->getInterface() : nullptr)
    m_allowedStatuses = player->GetAllowedCommandStatuses();
  // The list takes the order of m_allowedStatuses; setValues_ relies on this when it uses a
  // position in the vector as the row to select.
  for (int s : m_allowedStatuses)
    m_statusList->append({StatusName(s), s});
  row->setProperty("midiStatusModel", QVariant::fromValue(static_cast<QObject*>(m_statusList.get())));
  row->setProperty("initializing", true);
  setValues_(status, channel, note, learned, learning, true);
  row->setProperty("initializing", false);
  // Connected after the first fill, so that a change signal raised by filling cannot reach commit_
  // and send the binding straight back to the engine.
  connect(row, SIGNAL(learnClicked()), this, SLOT(onLearnClicked_()));
  connect(row, SIGNAL(cancelLearnClicked()), this, SLOT(onCancelLearnClicked_()));
  connect(row, SIGNAL(midiStatusChanged(int)), this, SLOT(onMidiStatusChanged_(int)));
  connect(row, SIGNAL(noteChanged(int)), this, SLOT(onNoteChanged_(int)));
  connect(row, SIGNAL(channelChanged(int)), this, SLOT(onChannelChanged_(int)));
}

MidiManagerCommandController::~MidiManagerCommandController() {
  // The row's boxes hold the status list: the row goes first.
  Closing_(nullptr);
  // Released first, so that the pointer does not also delete the list, which now lives until the
  // event loop gets to it.
  if (m_statusList)
    m_statusList.release()->deleteLater();
}

// Also ends the learning display. The row's signals are connected by now, so "initializing" marks
// these writes as the controller's own: a change signal sent for them would go through commit_ and
// bring another report back here.
void MidiManagerCommandController::showLearned(int status, int channel, int note) {
  QObject* row = qmlObject();
  if (row != nullptr)
    row->setProperty("initializing", true);
  setValues_(status, channel, note, true, false, true);
  if (row != nullptr)
    row->setProperty("initializing", false);
}

// The three -1 values also stop commit_: after this, nothing is sent until status, channel and
// note have all been chosen.
void MidiManagerCommandController::resetToUnbound() {
  QObject* row = qmlObject();
  if (row != nullptr)
    row->setProperty("initializing", true);
  setValues_(-1, -1, -1, false, false, true);
  if (row != nullptr)
    row->setProperty("initializing", false);
}

void MidiManagerCommandController::setValues_(int status, int channel, int note, bool learned, bool learning,
                                              bool enabled) {
  QObject* row = qmlObject();
  // Stored before the item is checked, so that the getters and commit_ have the current binding
  // even when there is no item.
  m_channel = channel;
  m_note = note;
  m_status = status;
  if (row == nullptr)
    return;
  row->setProperty("channelIndex", channel);
  row->setProperty("midiNoteIndex", note);
  row->setProperty("learnedCommand", learned);
  row->setProperty("enabledCommand", enabled);
  row->setProperty("enabledCommand", !learning);
  row->setProperty("learningCommand", learning);
  // Past the last entry when the status is not offered, so that none is selected.
  const auto at = std::find(m_allowedStatuses.begin(), m_allowedStatuses.end(), status);
  // With 128, 144 and 176 offered, status 144 selects row 1, and -1 gives 3, one past the last
  // row.
  row->setProperty("midiStatusIndex", static_cast<int>(at - m_allowedStatuses.begin()));
}

// Like the note and channel handlers, this replaces one number and lets commit_ send all three,
// because the engine takes a binding as a whole.
void MidiManagerCommandController::onMidiStatusChanged_(int value) {
  m_status = value;
  commit_();
}

void MidiManagerCommandController::onNoteChanged_(int value) {
  m_note = value;
  commit_();
}

void MidiManagerCommandController::onChannelChanged_(int value) {
  m_channel = value;
  commit_();
}

void MidiManagerCommandController::commit_() {
  // A half-chosen binding is kept in the members but not sent: with a status and a channel chosen
  // and the note still -1, the engine hears nothing.
  if (m_channel < 0 || m_note < 0 || m_status < 0)
    return;
  auto player = m_showManager ? m_showManager->getInterface() : nullptr;
  if (!player)
    return;
  // The engine answers with a learned-command report, which comes back as MidiLearned.
  player->SetMidiCommand(static_cast<unsigned char>(m_commandId), static_cast<unsigned char>(m_status),
                         static_cast<unsigned char>(m_channel), static_cast<unsigned char>(m_note));
}

void MidiManagerCommandController::onLearnClicked_() {
  // The row changes before the engine is asked, so that a report arriving during LearnMidiCommand
  // is not overwritten by the learning state.
  if (QObject* row = qmlObject()) {
    row->setProperty("enabledCommand", false);
    row->setProperty("learningCommand", true);
  }
  if (auto player = m_showManager ? m_showManager->getInterface() : nullptr)
    player->LearnMidiCommand(static_cast<unsigned char>(m_commandId));
}

void MidiManagerCommandController::onCancelLearnClicked_() { cancelLearning(); }

void MidiManagerCommandController::cancelLearning() {
  auto player = m_showManager ? m_showManager->getInterface() : nullptr;
  if (!player)
    return;
  // Cancelled before the bindings are read below. In the other order, a message learned between
  // the two calls would be missing from the row.
  const bool wasLearning = player->CancelMidiCommandLearning(static_cast<unsigned char>(m_commandId));
  QObject* row = qmlObject();
  // Both sides are asked, because the engine may have finished the learn while the row still shows
  // it. When neither is learning the row stays untouched, so the window can call this on all its
  // rows.
  if (!wasLearning && (row == nullptr || !row->property("learningCommand").toBool()))
    return;
  // What the command has now: a message that came before the cancel may have been
  // learned (its report is on its way, and says the same).
  const auto learned = player->GetLearnedCommands();
  const auto found = learned.find(static_cast<unsigned char>(m_commandId));
  if (found != learned.end())
    showLearned(found->second.status, found->second.channel, found->second.data);
  else
    resetToUnbound();
}

// --- the window ---

MidiManagerController::MidiManagerController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager,
                                             std::shared_ptr<AppSettings> settings, QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent),
      m_showManager(std::move(showManager)),
      m_settings(std::move(settings)) {
  QObject* window = qmlObject();
  auto player = m_showManager ? m_showManager->getInterface() : nullptr;
  // Without a window or an engine there are no rows and no sources, and the other methods find
  // empty lists.
  if (window == nullptr || !player)
    return;
  const auto names = player->GetCommandNames();
  const auto learned = player->GetLearnedCommands();

  auto* column = window->property("commandColumnObject").value<QObject*>();
  m_rows.clear();
  for (const auto& [id, name] : names) {
    const auto found = learned.find(id);
    const bool isLearned = found != learned.end();
    // An unbound command starts with -1 in all three numbers, the same state resetToUnbound
    // leaves.
    const int status = isLearned ? found->second.status : -1;
    const int channel = isLearned ? found->second.channel : -1;
    const int note = isLearned ? found->second.data : -1;
    m_rows.push_back(std::make_unique<MidiManagerCommandController>(
        engine, m_showManager, id, QString::fromStdString(name), isLearned, player->IsMidiCommandLearning(id), status,
        channel, note, column));
  }

  // Called after the rows are built, since the notice leaves out commands that have no row.
  showCommandNotice_();
  connect(window, SIGNAL(sourceSelected(int)), this, SLOT(onSourceSelected_(int)));
  // Hiding the window does not destroy this controller, so the learns are ended here as well as in
  // the destructor.
  if (auto* shown = qobject_cast<QWindow*>(window)) {
    connect(shown, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible)
        cancelLearning_();
    });
  }

  QStringList sourceNames;
  for (const MidiEndPoint& source : player->GetMidiSources()) {
    sourceNames.append(QString::fromStdString(source.GetSourceName()));
    // Filled in step with the names, so a list position leads to a device index: with devices 0
    // and 2 listed, position 1 means device 2.
    m_sourceDeviceIndices.push_back(source.GetSourceIndex());
  }
  window->setProperty("sourceModel", sourceNames);

  const QString stored = m_settings ? m_settings->currentMidiSourceName() : QString();
  // Equal names resolve to the first one listed; a name that is not listed gives -1.
  int position = static_cast<int>(sourceNames.indexOf(stored));
  if (position < 0 && !stored.isEmpty()) {
    // The chosen source is unplugged: it stays chosen until the user chooses another,
    // and the engine is told so, so that no other device (one that took its index, say)
    // goes on sending commands while this window says it is not connected.
    player->ChooseMidiSourceByName(stored.toStdString());
    window->setProperty("sourceIndex", -1);
    window->setProperty("sourceStatus", false);
    window->setProperty("sourceNotice", stored + QStringLiteral(" is not connected"));
    return;
  }
  // With no stored name the first source is tried, but connectSource_ does not save it as the
  // user's choice. With no sources at all the position stays -1 and nothing is connected.
  if (position < 0 && !sourceNames.isEmpty())
    position = 0;
  if (position >= 0) {
    window->setProperty("sourceIndex", position);
    if (!connectSource_(position))
      return;
  }
  // The engine's own answer decides what is shown as connected. A device index that is not in the
  // list leaves the status unset here.
  if (player->HasMidiSource()) {
    const int connected = player->GetConnectedSourceIndex();
    const auto at = std::find(m_sourceDeviceIndices.begin(), m_sourceDeviceIndices.end(), connected);
    if (at != m_sourceDeviceIndices.end()) {
      window->setProperty("sourceIndex", static_cast<int>(at - m_sourceDeviceIndices.begin()));
      window->setProperty("sourceStatus", true);
    }
  }
}

MidiManagerController::~MidiManagerController() {
  // Comes first because it works through the rows, which the next step destroys.
  cancelLearning_();
  // The rows' items live in the window's column: they go before the window.
  m_rows.clear();
}

void MidiManagerController::cancelLearning_() {
  for (const auto& row : m_rows)
    row->cancelLearning();
}

bool MidiManagerController::connectSource_(int position) {
  auto player = m_showManager ? m_showManager->getInterface() : nullptr;
  // A position outside the list is refused without a notice; only a failure thrown by the engine
  // is told in the window.
  if (!player || position < 0 || position >= static_cast<int>(m_sourceDeviceIndices.size()))
    return false;
  try {
    player->SetMidiSource(m_sourceDeviceIndices[static_cast<std::size_t>(position)]);
    return true;
  } catch (const std::exception& e) {
    // Said in the window, beside the source it is about: a message over the window
    // would hold the window's keys (Escape among them) until it is answered.
    std::cerr << kSourceErrorTitle << ": " << e.what() << std::endl;
    if (QObject* window = qmlObject()) {
      window->setProperty("sourceStatus", false);
      window->setProperty("sourceNotice", QString::fromStdString(e.what()));
    }
    return false;
  }
}

// Gives null for a command without a row, so callers have to check. The pointer belongs to m_rows
// and lasts only as long as the row does.
MidiManagerCommandController* MidiManagerController::row_(int commandId) const {
  for (const auto& row : m_rows) {
    if (static_cast<int>(row->commandId()) == commandId)
      return row.get();
  }
  return nullptr;
}

void MidiManagerController::MidiLearned(int commandId, int midiStatus, int channel, int note) {
  if (MidiManagerCommandController* row = row_(commandId))
    row->showLearned(midiStatus, channel, note);
  // Refreshed even when no row matched, since a new binding can change which commands are left
  // unassigned.
  showCommandNotice_();
}

void MidiManagerController::MidiUnlearned(int commandId) {
  if (MidiManagerCommandController* row = row_(commandId))
    row->resetToUnbound();
  showCommandNotice_();
}

void MidiManagerController::showCommandNotice_() {
  QObject* window = qmlObject();
  auto player = m_showManager ? m_showManager->getInterface() : nullptr;
  if (window == nullptr || !player)
    return;
  // The text is rebuilt in full each time, so a command assigned since then drops out, and an
  // empty list clears the notice.
  QStringList lines;
  for (const auto& [id, keeper] : player->GetMidiCommandsLeftUnassigned()) {
    if (row_(id) != nullptr)
      lines.append(QString::fromStdString(midi_commands::LeftUnassignedNotice(id, keeper)));
  }
  window->setProperty("commandNotice", lines.join(QLatin1Char('\n')));
}

void MidiManagerController::onSourceSelected_(int index) {
  // Connecting comes first: a refused source is not saved, and the reason connectSource_ has put
  // in the notice stays visible.
  if (!connectSource_(index))
    return;
  QObject* window = qmlObject();
  const QStringList names = window != nullptr ? window->property("sourceModel").toStringList() : QStringList();
  // This check also covers a missing window: its name list is empty, so every index returns here
  // before the window is used below.
  if (index < 0 || index >= names.size() || !m_settings)
    return;
  window->setProperty("sourceNotice", QString());
  m_settings->setCurrentMidiSourceName(names.at(index));
  // Saved off the window's thread; a save that waits or fails is told on the status line.
  m_settings->saveLater();
}

}  // namespace qarn::qt
