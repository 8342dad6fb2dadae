#pragma once
// The common base of the event edit tools: it creates the tool's window, builds the
// current song's bar list for the window's bar and beat inputs, turns a bar and beat
// into a tick, proposes an event id for a new event, writes an existing event's values
// into the window and hands finished events and changes to the edit controller.
// GUI thread only.
//
// What the base needs of a tool window: properties "isEdit", "eventId", "visible";
// signals "inBarChanged()" and "inBeatChanged()"; children named "inBarInput",
// "outBarInput", "inBeatInput", "outBeatInput" (combo boxes) and "barAndBeatPanel"
// (signals "inBeatInputUpdateRequest(QVariant)", "outBeatInputUpdateRequest(QVariant)").
// A refusal shown in the window ("refusal") goes as soon as one of the boxes or one of
// the window's values (kInputs) changes.

#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/qml_controller.h"
#include "core/event_properties.h"
#include "core/qarn_event.h"
#include "core/timeline_items.h"

class Interface;
class QQmlEngine;

namespace cmn {
class QarnEvent;
}

namespace qarn::qt {

class BarListModel;
class EditTarget;

class EditToolController : public QmlController {
  Q_OBJECT

 public:
  // Builds the bar list from the current song's bars and beats (subdivided by the
  // song's click edits when `applyClicks`) and its start tick. `editTarget` may be null:
  // every edit operation then returns false.
  EditToolController(QQmlEngine* engine, const QUrl& url, EditTarget* editTarget, std::shared_ptr<Interface> player,
                     uint8_t eventCode, QObject* parent, bool applyClicks);
  ~EditToolController() override;

  // The tool connects its window's request and closing signals and the panel's
  // beat-list requests to its own slots. Called once, after the window was opened.
  virtual void connectToolSignals() = 0;
  // Runs after the in bar or beat changed; tools with an in-shift recompute its limits.
  virtual void updateInputs() {}

  // Each hands its change to the edit controller and says whether it went through. A
  // failure is written to the debug log and reported once through `error` ("Edit
  // Failed"), so the user learns that the window's OK changed nothing.
  virtual bool addEvent(cmn::QarnEvent& event);
  virtual bool editEventStartEndValues(cmn::QarnEvent& event, uint32_t start, uint32_t end);
  virtual bool editEventStringValue(cmn::QarnEvent& event, const std::string& value);
  virtual bool editEventIntValue(cmn::QarnEvent& event, int value);
  virtual bool editEventFloatValue(cmn::QarnEvent& event, float value);
  virtual bool editEventSfxProperties(cmn::QarnEvent& event, const CL::SfxProperties& properties);
  virtual bool editEventOscProperties(cmn::QarnEvent& event, const CL::OscProperties& properties);

  // The first bar-list row whose bar text is the position's; -1 when none is.
  int barIndex(const TL::BarsBeats& position) const;
  void setBarInputs(const TL::BarsBeats& in, const TL::BarsBeats& out);
  void setBarInput(const TL::BarsBeats& position) { setBarInputs(position, position); }
  void setBeatInputs(const TL::BarsBeats& in, const TL::BarsBeats& out);
  void setBeatInput(const TL::BarsBeats& position) { setBeatInputs(position, position); }
  // Fills the bar and beat boxes with the two positions and shows the window.
  void openForRange(const TL::BarsBeats& in, const TL::BarsBeats& out);
  void setIntValue(int value);
  void setStrValue(const QString& text);
  // The lowest in-shift at the song's first, partial beat: `tick` less that beat's tick,
  // never below 0; 0 anywhere else.
  void setInShiftMin(uint32_t tick);
  // Volume, pan and reverb as PercentText.
  void setSfxProperties(const CL::SfxProperties& properties);

  // The position the window shows for a tick: the nearest beat of the bar list's beats,
  // or the song's end row (range tools) at the end or nearer it than the last beat.
  TL::BarsBeats positionAt(uint32_t tick) const;

  // Refuses the window's values: the window shows the reason and stays open, and
  // nothing is saved. The reason goes when the user changes an input.
  void refuse(const QString& reason);
  // Refuses a range that does not end after it starts (empty, or out before in); says
  // whether the range may be used.
  bool acceptRange(uint32_t start, uint32_t end);
  static constexpr const char* kEmptyRange = "The Out position must come after the In position.";

  // The tick of a bar text and beat number of the bar list; 0 for a bar it lacks.
  uint32_t tickOf(const QString& bar, int beat) const;

  uint8_t eventCode() const { return m_eventCode; }
  BarListModel* barList() const { return m_barList.get(); }
  const std::shared_ptr<Interface>& player() const { return m_player; }
  EditTarget* editTarget() const { return m_editTarget; }
  cmn::QarnEvent* editedEvent() const { return m_editedEvent ? &*m_editedEvent : nullptr; }
  uint32_t minStartTick() const { return m_minStartTick; }
  // A child of the window by object name; null without a window or child.
  QObject* child(const char* name) const;

 signals:
  void valuesUpdated();

 public slots:
  void onInBeatInputUpdateRequest(const QVariant& index);
  void onOutBeatInputUpdateRequest(const QVariant& index);
  void inBarBeatChanged_();
  void inputChanged_();

 protected:
  // A copy: the event handed in belongs to the lists, which a refresh while the window is
  // open (a song change from a pedal) replaces; the editor finds the event by its id.
  void setEditedEvent(const cmn::QarnEvent* event) {
    m_editedEvent.reset();
    if (event != nullptr) m_editedEvent.emplace(*event);
  }
  void setMinStartTick(uint32_t tick) { m_minStartTick = tick; }
  // The song's end row when the tick is at the end or nearer it than the last beat (on
  // the score's beats subdivided by clicks or not); empty otherwise or without an end row.
  std::optional<TL::BarsBeats> songEndNear(uint32_t tick, bool withClicks) const;
  void setWindowProperty(const char* name, const QVariant& value);
  QVariant windowProperty(const char* name) const;
  // The window's "eventId".
  std::string eventId_() const { return windowProperty("eventId").toString().toStdString(); }
  // Connects a window signal (or a child's, by object name) to a slot of this tool, by
  // signature; says on standard error when the window lacks it.
  void connectWindow(const char* signal, const char* slot, const char* childName = nullptr);

 private:
  // The window properties that hold what the user enters besides the bar and beat boxes.
  static constexpr const char* kInputs[] = {"intValue",        "value",          "strValue",       "inShift",
                                            "clickCountIndex", "networkCurrentIndex", "name",    "outputPathIndex",
                                            "effectIdIndex",   "volume",         "pan",            "reverb"};
  void watchInputs_();
  template <typename F>
  bool call_(const char* what, F&& f);
  QVariantList beatsOf_(int row) const;

  uint8_t m_eventCode = 0;
  std::shared_ptr<Interface> m_player;
  std::shared_ptr<BarListModel> m_barList;
  EditTarget* m_editTarget = nullptr;
  mutable std::optional<cmn::QarnEvent> m_editedEvent;
  uint32_t m_minStartTick = 0;
  bool m_applyClicks = true;
};

}  // namespace qarn::qt
