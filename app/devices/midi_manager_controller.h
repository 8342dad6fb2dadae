#pragma once
// The MIDI manager window: the MIDI input the program takes remote commands from, and
// one row per command showing its binding, which the user learns (press Learn, then
// play the message) or sets by hand (status, channel, note). The engine holds, matches
// and stores the bindings; the window shows its state plus the learned and cancelled
// reports the main controller forwards. GUI thread only.
//
// Sources are listed by name; the engine takes a device index. The window keeps each
// listed source's device index, so a port of the program's own before the chosen
// source cannot shift the choice, and a source the engine refuses (busy, unplugged) is
// told in the window with the engine's reason rather than ending the run. Both the
// settings and the engine keep the source by name, so an unplugged one stays chosen and
// no other takes its place. Under the commands the window names each command the engine
// left unassigned because another command keeps its message, until it is assigned again.
//
// A learn belongs to the window it was started in: Learn reads Cancel while it waits for
// the message, and the window's close (Escape, Close, its close button) or its end ends
// every learn it started, so a message that comes later (a pedal pressed in the show)
// is never learned for a command no window shows.

#include <QString>

#include <memory>
#include <vector>

#include "app/shell/qml_controller.h"

class Interface;
class StringValueListModel;

namespace qarn {
class AppSettings;
class ShowManager;
}  // namespace qarn

namespace qarn::qt {

class MidiManagerCommandController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kRowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MidiManagerCommand.qml";

  // `parent` is the window's command column: the row item becomes one row of it.
  MidiManagerCommandController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager, unsigned commandId,
                               const QString& commandName, bool learned, bool learning, int status, int channel,
                               int note, QObject* parent);
  ~MidiManagerCommandController() override;

  unsigned commandId() const { return m_commandId; }
  int status() const { return m_status; }
  int channel() const { return m_channel; }
  int note() const { return m_note; }

  void showLearned(int status, int channel, int note);
  void resetToUnbound();
  // Ends the command's learn, if it learns: the engine learns nothing more for it, and
  // the row shows what the command has.
  void cancelLearning();

 private slots:
  void onMidiStatusChanged_(int value);
  void onNoteChanged_(int value);
  void onChannelChanged_(int value);
  void onLearnClicked_();
  void onCancelLearnClicked_();

 private:
  void setValues_(int status, int channel, int note, bool learned, bool learning, bool enabled);
  void commit_();

  std::unique_ptr<StringValueListModel> m_statusList;
  std::shared_ptr<ShowManager> m_showManager;
  unsigned m_commandId = 0;
  int m_channel = -1;
  int m_note = -1;
  int m_status = -1;
  std::vector<int> m_allowedStatuses;
};

class MidiManagerController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MidiManager.qml";

  MidiManagerController(QQmlEngine* engine, std::shared_ptr<ShowManager> showManager,
                        std::shared_ptr<AppSettings> settings, QObject* parent = nullptr);
  ~MidiManagerController() override;

  const std::vector<std::unique_ptr<MidiManagerCommandController>>& rows() const { return m_rows; }
  // The device index of each listed source, in list order.
  const std::vector<int>& sourceDeviceIndices() const { return m_sourceDeviceIndices; }

 public slots:
  void MidiLearned(int commandId, int midiStatus, int channel, int note);
  void MidiUnlearned(int commandId);

 private slots:
  void onSourceSelected_(int index);

 private:
  MidiManagerCommandController* row_(int commandId) const;
  // Says which commands were left unassigned because another command keeps their
  // message (two copies of the program saved one message for two commands).
  void showCommandNotice_();
  // Ends every learn the window started.
  void cancelLearning_();
  // Connects the source at list position `position`; false when the engine refuses it,
  // with the engine's reason shown in the window (and "MIDI Source Error" on standard
  // error).
  bool connectSource_(int position);

  std::shared_ptr<ShowManager> m_showManager;
  std::shared_ptr<AppSettings> m_settings;
  std::vector<std::unique_ptr<MidiManagerCommandController>> m_rows;
  std::vector<int> m_sourceDeviceIndices;
};

}  // namespace qarn::qt
