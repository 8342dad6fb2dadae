// The main controller's event edit tools: one tool window per event kind, opened for a
// new event from the edit bar's buttons or for an existing one from the edit button, a
// double-click on the timeline or a list's edit request.
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/shell/app_settings.h"
#include "app/shell/musical_main_controller.h"
#include "app/timeline/edit_controller.h"
#include "app/shell/player_factory.h"
#include "app/timeline/ambient_sfx_tool_controller.h"
#include "app/timeline/caesura_tool_controller.h"
#include "app/timeline/click_tool_controller.h"
#include "app/timeline/cut_tool_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/edit_target.h"
#include "app/timeline/marker_tool_controller.h"
#include "app/timeline/osc_tool_controller.h"
#include "app/timeline/primary_sfx_tool_controller.h"
#include "app/timeline/repeat_tool_controller.h"
#include "app/timeline/skip_tool_controller.h"
#include "app/timeline/tempo_tool_controller.h"
#include "app/timeline/timeline_controller.h"
#include "app/timeline/transpose_tool_controller.h"
#include "app/timeline/vamp_tool_controller.h"
#include "core/qarn_event.h"
#include "player_core/interface.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <type_traits>
#include <utility>

namespace qarn::qt {

namespace {

// Ticks arrive as ints from QML; they are unsigned 32-bit positions.
uint32_t Tick(int tick) { return static_cast<uint32_t>(tick); }

}  // namespace

// A borrowed pointer, null while there is no edit controller. openTool_ hands it to the tool's
// constructor without checking it.
EditTarget* MusicalMainController::editTarget_() { return m_editController.get(); }

// Null when there is no output paths manager. Only the tools named by kTakesOutputPaths are given
// this model.
std::shared_ptr<QAbstractItemModel> MusicalMainController::outputPathModel_() const {
  return m_outputPaths ? m_outputPaths->model() : nullptr;
}

// Looks up with find, so asking for a kind that was never opened adds no entry to the map. Null
// means either no entry or a tool that has already been destroyed, since the map's guarded
// pointers clear themselves.
EditToolController* MusicalMainController::editTool(unsigned char code) const {
  const auto found = m_tools.find(code);
  return found != m_tools.end() ? found->second.data() : nullptr;
}

// Keeps one tool per event code: opening a kind that is already open replaces its tool. The first
// use of a code makes an empty entry, and deleting its null pointer does nothing.
void MusicalMainController::installTool_(EditToolController* tool) {
  const unsigned char code = tool->eventCode();
  // Not inside the old tool's own signal (openers run from the window and the edit
  // controller), so it can go at once, with its window.
  delete m_tools[code].data();
  // The entry is in place before openTool_ fills the tool, so guardOpen_ can find and remove a
  // tool whose set-up throws.
  m_tools[code] = tool;
  connect(tool, &QmlController::error, this, &MusicalMainController::onError);
}

// The common end of the closing slots. It forgets the tool at once but destroys it later, and a
// code with no entry is ignored, so a repeated closing signal does nothing.
void MusicalMainController::releaseTool_(unsigned char code) {
  const auto found = m_tools.find(code);
  if (found == m_tools.end()) {
    return;
  }
  // Copied out because the erase below invalidates the iterator.
  QPointer<EditToolController> tool = found->second;
  // Erased before the deferred delete runs, so editTool no longer finds the closing tool. If the
  // same kind is opened again meanwhile, installTool_ finds no old tool to delete and leaves the
  // one still emitting alone.
  m_tools.erase(found);
  // The tool is still emitting its closing signal.
  if (tool) {
    tool->deleteLater();
  }
  // Once the closing window has left the screen: the window manager would otherwise
  // hand the focus on as it likes, and the first shortcut could go nowhere.
  QMetaObject::invokeMethod(this, &MusicalMainController::restoreKeyboard_, Qt::QueuedConnection);
}

// Gives the keyboard back to the main window after a tool closes. It is queued by releaseTool_, so
// it runs from the event loop, when the window may be gone or hidden; then it does nothing and
// leaves the remembered item as it was.
void MusicalMainController::restoreKeyboard_() {
  auto* window = qobject_cast<QQuickWindow*>(qmlObject());
  if (window == nullptr || !window->isVisible()) {
    return;
  }
  // The window has to be active before the focus set inside it can receive keys.
  window->requestActivate();
  // Taken and cleared in one step, so a remembered item serves one closing only. With two tools
  // open, the first to close uses it and the second falls to the "keys" item, unless another
  // opening has stored a new one.
  QPointer<QQuickItem> back = std::exchange(m_focusBeforeTool, nullptr);
  // While the tool was open the item may have been destroyed, moved to another window, hidden or
  // disabled. In each of these cases the "keys" item takes the focus instead.
  if (back && back->window() == window && back->isVisible() && back->isEnabled()) {
    back->forceActiveFocus(Qt::OtherFocusReason);
  } else if (auto* keys = window->findChild<QQuickItem*>(QStringLiteral("keys"))) {
    keys->forceActiveFocus(Qt::OtherFocusReason);
  }
}

// Runs the opener at once, inside this call, and turns a std::exception into an error report;
// other thrown types pass through. On failure the tool under this code is deleted and forgotten.
// If the throw came before installTool_, that is an earlier tool of the same kind, and it goes
// too.
void MusicalMainController::guardOpen_(unsigned char code, const std::function<void()>& open, const char* failure) {
  try {
    open();
  } catch (const std::exception& e) {
    // A song whose bars the player cannot give, say: the run goes on without the tool.
    delete editTool(code);
    // Erasing by key does nothing when the code has no entry, so a failure before the first tool
    // of a kind was installed needs no case of its own.
    m_tools.erase(code);
    // The prefix and the exception's text are joined: "Error Creating SFX: " with "no bars" reads
    // "Error Creating SFX: no bars".
    onError(std::string(failure) + e.what(), "Error");
  }
}

// Tools whose window offers the show's output paths.
template <typename T>
constexpr bool kTakesOutputPaths =
    std::is_same_v<T, PrimarySFXToolController> || std::is_same_v<T, AmbientSFXToolController>;

// The one path by which the button and edit handlers open a tool. T gives the controller class and
// its event code, setUp fills the tool for a new or an existing event, and refresh decides whether
// later value changes reach onEditValueUpdated. The order is fixed: remember the focus, build,
// install, fill, then connect.
template <typename T, typename ClosingSignal, typename SetUpCall>
void MusicalMainController::openTool_(ClosingSignal closing, void (MusicalMainController::*onClosing)(),
                                      Refresh refresh, SetUpCall setUp, const char* failure) {
  // The opener captures by reference, which holds because guardOpen_ calls it before returning and
  // does not keep it.
  guardOpen_(
      T::kEventCode,
      [&] {
        // The control that had the keyboard, where it goes back: the Tab stop that holds
        // the focus, as a list's chosen row holds it for the list. The row goes when an
        // edit rebuilds the list; the list stays.
        if (auto* window = qobject_cast<QQuickWindow*>(qmlObject())) {
          // Null when nothing in the window has the focus. The loop is then skipped, null is
          // remembered, and restoreKeyboard_ turns to the "keys" item.
          QQuickItem* focused = window->activeFocusItem();
          // Climbs from the focused item to the nearest one that is a Tab stop. For a focused row
          // that is no Tab stop, inside a list that is one, the list is remembered. If no ancestor
          // qualifies, the focused item itself is kept.
          for (QQuickItem* up = focused; up != nullptr; up = up->parentItem()) {
            if (up->activeFocusOnTab()) {
              focused = up;
              break;
            }
          }
          m_focusBeforeTool = focused;
        }
        T* tool = nullptr;
        // Decided at compile time: the branch not taken is not instantiated for T, so a tool needs
        // only the constructor that matches its own kind.
        if constexpr (kTakesOutputPaths<T>) {
          tool = new T(engine(), m_player, editTarget_(), outputPathModel_(), qmlObject());
        } else {
          tool = new T(engine(), m_player, editTarget_(), qmlObject());
        }
        // Before setUp, so that a throw while filling finds the new tool in the map and removes
        // it.
        installTool_(tool);
        // Runs before the closing and refresh connections below, so signals sent while the tool is
        // being filled reach neither handler.
        setUp(tool);
        tool->connectToolSignals();
        // The closing slot takes no arguments, so each kind has its own slot, which supplies the
        // event code to releaseTool_.
        connect(tool, closing, this, onClosing);
        // The lambda may hold the raw tool pointer because the tool is also the sender: the
        // connection ends when the tool is destroyed. With Refresh::Never, value changes do not
        // reach onEditValueUpdated.
        if (refresh == Refresh::OnChange) {
          connect(tool, &EditToolController::valuesUpdated, this, [this, tool] { onEditValueUpdated(tool); });
        }
      },
      failure);
}

// Deletes the open tools at once, unlike releaseTool_, so it must not be called from a tool's own
// signal. Tools already closing have left the map and are destroyed by their deferred delete. The
// focus is not restored here.
void MusicalMainController::releaseTools_() {
  for (auto& [code, tool] : m_tools) {
    delete tool.data();
  }
  m_tools.clear();
}

// Joins the window's edit buttons and the timeline's double-click to the handlers below. The
// connections are unique, so a repeated call adds only those still absent, such as the timeline's
// once it exists.
void MusicalMainController::connectToolSignals_() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  const auto unique = Qt::UniqueConnection;
  // Connected by name because the signals are looked up on a plain QObject at run time. Name and
  // argument types must match on both sides: a mismatch still compiles, and Qt only prints a
  // warning when the connection fails.
  connect(window, SIGNAL(caesuraButtonPressed(int)), this, SLOT(onCaesuraButton(int)), unique);
  connect(window, SIGNAL(markerButtonPressed(int)), this, SLOT(onMarkerButton(int)), unique);
  // With the switch off the button is not wired at all. onOscButton and onOscEdit test the switch
  // again, as they can be reached in other ways.
  if (m_factory->oscEnabled) {
    connect(window, SIGNAL(oscButtonPressed(int)), this, SLOT(onOscButton(int)), unique);
  }
  connect(window, SIGNAL(cutButtonPressed(int, int)), this, SLOT(onCutButton(int, int)), unique);
  connect(window, SIGNAL(skipButtonPressed(int, int)), this, SLOT(onSkipButton(int, int)), unique);
  connect(window, SIGNAL(vampButtonPressed(int, int)), this, SLOT(onVampButton(int, int)), unique);
  connect(window, SIGNAL(transposeButtonPressed(int, int)), this, SLOT(onTransposeButton(int, int)), unique);
  connect(window, SIGNAL(tempoButtonPressed(int, int)), this, SLOT(onTempoButton(int, int)), unique);
  connect(window, SIGNAL(repeatButtonPressed(int, int)), this, SLOT(onRepeatButton(int, int)), unique);
  connect(window, SIGNAL(clickButtonPressed(int, int)), this, SLOT(onClickButton(int, int)), unique);
  // The edit bar offers these only with "sfxEnable" on.
  connect(window, SIGNAL(primarySFXButtonPressed(int)), this, SLOT(onPrimarySFXButton(int)), unique);
  connect(window, SIGNAL(ambientSFXButtonPressed(int, int)), this, SLOT(onAmbientSFXButton(int, int)), unique);
  if (m_timeline) {
    // Carries no event, so onEditDoubleClicked takes the model's selected one.
    connect(m_timeline.get(), &TimelineController::EditDoubleClickedSignal, this,
            &MusicalMainController::onEditDoubleClicked, unique);
  }
}

// --- new events ---------------------------------------------------------------------

void MusicalMainController::onCaesuraButton(int tick) {
  if (!m_player) {
    return;
  }
  // The one new-event handler that asks for Refresh::OnChange; the others pass Refresh::Never.
  openTool_<CaesuraToolController>(
      &CaesuraToolController::caesuraToolClosing, &MusicalMainController::onCaesuraToolClosing, Refresh::OnChange,
      [&](CaesuraToolController* tool) {
        // The tool itself turns the tick into a position, so it must exist before the tick can be
        // converted. That is why the conversion sits in the set-up call and not before openTool_.
        tool->onCaesuraButtonClicked(tool->positionAt(Tick(tick)), m_player->GetMinStartTickIndex());
      });
}

// Changes made in a window opened for a new marker do not pass through onEditValueUpdated.
// onMarkerEdit opens the same tool with the refresh on.
void MusicalMainController::onMarkerButton(int tick) {
  if (!m_player) {
    return;
  }
  openTool_<MarkerToolController>(
      &MarkerToolController::markerToolClosing, &MusicalMainController::onMarkerToolClosing, Refresh::Never,
      [&](MarkerToolController* tool) { tool->onMarkerButtonClicked(tool->positionAt(Tick(tick))); });
}

void MusicalMainController::onOscButton(int tick) {
  // OSC cues are made only where the product's OSC switch is on.
  if (!m_player || !m_factory->oscEnabled) {
    return;
  }
  openTool_<OscToolController>(&OscToolController::toolClosing, &MusicalMainController::onOscToolClosing,
                               Refresh::Never, [&](OscToolController* tool) {
                                 // Like the caesura tool, this one is also given the player's
                                 // minimum start tick index.
                                 tool->onToolButtonClicked(tool->positionAt(Tick(tick)),
                                                           m_player->GetMinStartTickIndex());
                               });
}

// Start and end are converted separately and passed on as received; neither their order nor their
// range is checked here. The other handlers that take a start and an end do the same.
void MusicalMainController::onCutButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  openTool_<CutToolController>(&CutToolController::cutToolClosing, &MusicalMainController::onCutToolClosing,
                               Refresh::Never, [&](CutToolController* tool) {
                                 tool->onCutButtonClicked(tool->positionAt(Tick(startTick)),
                                                          tool->positionAt(Tick(endTick)));
                               });
}

// Needs a loaded player, as the tool is built on it. Without one the press is dropped silently,
// with no error dialog.
void MusicalMainController::onSkipButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  openTool_<SkipToolController>(&SkipToolController::skipToolClosing, &MusicalMainController::onSkipToolClosing,
                                Refresh::Never, [&](SkipToolController* tool) {
                                  tool->onSkipButtonClicked(tool->positionAt(Tick(startTick)),
                                                            tool->positionAt(Tick(endTick)));
                                });
}

void MusicalMainController::onVampButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  // The signal and the slot must belong to the same kind: the slot releases by its own event code,
  // so a wrong pairing would leave this tool in the map after its window closed.
  openTool_<VampToolController>(&VampToolController::vampToolClosing, &MusicalMainController::onVampToolClosing,
                                Refresh::Never, [&](VampToolController* tool) {
                                  tool->onVampButtonClicked(tool->positionAt(Tick(startTick)),
                                                            tool->positionAt(Tick(endTick)));
                                });
}

void MusicalMainController::onTransposeButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  openTool_<TransposeToolController>(&TransposeToolController::transposeToolClosing,
                                     &MusicalMainController::onTransposeToolClosing, Refresh::Never,
                                     [&](TransposeToolController* tool) {
                                       // Runs inside guardOpen_, so a bar position the player
                                       // cannot give ends in the error report and no half-filled
                                       // tool remains.
                                       tool->onTransposeButtonClicked(tool->positionAt(Tick(startTick)),
                                                                      tool->positionAt(Tick(endTick)));
                                     });
}

void MusicalMainController::onTempoButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  // No failure text is given, so the default from openTool_'s declaration is used; only the effect
  // cues pass their own.
  openTool_<TempoToolController>(&TempoToolController::tempoToolClosing, &MusicalMainController::onTempoToolClosing,
                                 Refresh::Never, [&](TempoToolController* tool) {
                                   tool->onTempoButtonClicked(tool->positionAt(Tick(startTick)),
                                                              tool->positionAt(Tick(endTick)));
                                 });
}

void MusicalMainController::onRepeatButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  openTool_<RepeatToolController>(&RepeatToolController::repeatToolClosing, &MusicalMainController::onRepeatToolClosing,
                                  Refresh::Never, [&](RepeatToolController* tool) {
                                    tool->onRepeatButtonClicked(tool->positionAt(Tick(startTick)),
                                                                tool->positionAt(Tick(endTick)));
                                  });
}

// The only opener that also shows the click notice: onClickEdit opens the same tool without it.
void MusicalMainController::onClickButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  openTool_<ClickToolController>(&ClickToolController::clickToolClosing, &MusicalMainController::onClickToolClosing,
                                 Refresh::Never, [&](ClickToolController* tool) {
                                   // On the score's own beats: the click edits are what this tool changes.
                                   tool->onClickButtonClicked(tool->positionAt(Tick(startTick)),
                                                              tool->positionAt(Tick(endTick)));
                                   // Inside the opener: a notice that cannot be made fails the opening as before.
                                   showClickNotice_();
                                 });
}

// Does nothing without settings, because the dialog needs them to decide whether to appear.
void MusicalMainController::showClickNotice_() {
  if (!m_appSettings) {
    return;
  }
  // The unit is 32nd notes per click, so a larger number means fewer clicks: 8 gives one click per
  // quarter note, 4 one per eighth note.
  const std::string message =
      "The click resolution sets how often the click sounds over the chosen bars, in notated 32nd notes per click. "
      "The timeline then divides those bars into the new beats, so events can be placed on them more precisely. "
      "The change is an edit of the change log, saved and shared with the others.";
  const std::string title = "About Click in " + m_factory->displayName.toStdString();
  // Destroys an earlier notice before the next is built. A plain assignment would have built the
  // new one first, with both alive for a moment.
  m_messageDialog.reset();
  // The dialog itself decides from the settings whether it shows.
  m_messageDialog = std::make_unique<DialogController>(message, title, DialogType::Info, qmlObject(), engine(),
                                                       m_appSettings, true, "ClickToolNotification");
}

// --- existing events ----------------------------------------------------------------

void MusicalMainController::onCaesuraEdit(cmn::QarnEvent* qarnEvent) {
  // Checked here as well as in onEditButton, since an edit request can call this handler directly.
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  // The event pointer is used only during this call: openTool_ runs the set-up before it returns,
  // so the lambda can refer to the parameter.
  openTool_<CaesuraToolController>(&CaesuraToolController::caesuraToolClosing,
                                   &MusicalMainController::onCaesuraToolClosing, Refresh::OnChange,
                                   [&](CaesuraToolController* tool) { tool->onCaesuraEdit(qarnEvent); });
}

// With the refresh on, each value change reported by the tool updates the views through
// onEditValueUpdated and selects the marker again.
void MusicalMainController::onMarkerEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<MarkerToolController>(&MarkerToolController::markerToolClosing, &MusicalMainController::onMarkerToolClosing,
                                  Refresh::OnChange,
                                  [&](MarkerToolController* tool) { tool->onMarkerEdit(qarnEvent); });
}

void MusicalMainController::onOscEdit(cmn::QarnEvent* qarnEvent) {
  // OSC cues are changed only where the product's OSC switch is on.
  if (!m_player || qarnEvent == nullptr || !m_factory->oscEnabled) {
    return;
  }
  // The minimum start tick index is read from the player at each opening, for an edit as for a new
  // cue.
  openTool_<OscToolController>(
      &OscToolController::toolClosing, &MusicalMainController::onOscToolClosing, Refresh::OnChange,
      [&](OscToolController* tool) { tool->onToolEdit(qarnEvent, m_player->GetMinStartTickIndex()); });
}

void MusicalMainController::onCutEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<CutToolController>(&CutToolController::cutToolClosing, &MusicalMainController::onCutToolClosing,
                               Refresh::OnChange, [&](CutToolController* tool) { tool->onCutEdit(qarnEvent); });
}

// Opening another skip while a skip tool is open replaces that tool, so its window does not stay
// behind showing the earlier event.
void MusicalMainController::onSkipEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<SkipToolController>(&SkipToolController::skipToolClosing, &MusicalMainController::onSkipToolClosing,
                                Refresh::OnChange, [&](SkipToolController* tool) { tool->onSkipEdit(qarnEvent); });
}

void MusicalMainController::onVampEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<VampToolController>(&VampToolController::vampToolClosing, &MusicalMainController::onVampToolClosing,
                                Refresh::OnChange, [&](VampToolController* tool) { tool->onVampEdit(qarnEvent); });
}

void MusicalMainController::onTransposeEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<TransposeToolController>(&TransposeToolController::transposeToolClosing,
                                     &MusicalMainController::onTransposeToolClosing, Refresh::OnChange,
                                     [&](TransposeToolController* tool) { tool->onTransposeEdit(qarnEvent); });
}

// Shares the event code, and so the place in the map, with onTempoButton: a tool opened for a new
// tempo event is replaced by this one.
void MusicalMainController::onTempoEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<TempoToolController>(&TempoToolController::tempoToolClosing, &MusicalMainController::onTempoToolClosing,
                                 Refresh::OnChange, [&](TempoToolController* tool) { tool->onTempoEdit(qarnEvent); });
}

void MusicalMainController::onRepeatEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<RepeatToolController>(&RepeatToolController::repeatToolClosing, &MusicalMainController::onRepeatToolClosing,
                                  Refresh::OnChange,
                                  [&](RepeatToolController* tool) { tool->onRepeatEdit(qarnEvent); });
}

void MusicalMainController::onClickEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<ClickToolController>(&ClickToolController::clickToolClosing, &MusicalMainController::onClickToolClosing,
                                 Refresh::OnChange, [&](ClickToolController* tool) { tool->onClickEdit(qarnEvent); });
}

// --- effect cues --------------------------------------------------------------------

namespace {
// Put before the exception's text when an effect tool fails to open, for new and existing cues of
// both kinds.
constexpr const char* kSfxFailure = "Error Creating SFX: ";
}  // namespace

// A primary cue takes a single tick, an ambient one a start and an end.
void MusicalMainController::onPrimarySFXButton(int tick) {
  if (!m_player) {
    return;
  }
  openTool_<PrimarySFXToolController>(
      &PrimarySFXToolController::primarySFXToolClosing, &MusicalMainController::onPrimarySFXToolClosing, Refresh::Never,
      [&](PrimarySFXToolController* tool) { tool->onPrimarySFXButtonClicked(tool->positionAt(Tick(tick))); },
      kSfxFailure);
}

void MusicalMainController::onAmbientSFXButton(int startTick, int endTick) {
  if (!m_player) {
    return;
  }
  // This kind is named in kTakesOutputPaths, so openTool_ builds it with the output path model,
  // which may be null.
  openTool_<AmbientSFXToolController>(
      &AmbientSFXToolController::ambientSFXToolClosing, &MusicalMainController::onAmbientSFXToolClosing, Refresh::Never,
      [&](AmbientSFXToolController* tool) {
        tool->onAmbientSFXButtonClicked(tool->positionAt(Tick(startTick)),
                                        tool->positionAt(Tick(endTick)));
      },
      kSfxFailure);
}

void MusicalMainController::onPrimarySfxEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<PrimarySFXToolController>(
      &PrimarySFXToolController::primarySFXToolClosing, &MusicalMainController::onPrimarySFXToolClosing,
      Refresh::OnChange, [&](PrimarySFXToolController* tool) { tool->onPrimarySFXEdit(qarnEvent); }, kSfxFailure);
}

// Does not look at the event's code: onEditButton has already chosen by it, and other callers must
// pass an event of this kind.
void MusicalMainController::onAmbientSfxEdit(cmn::QarnEvent* qarnEvent) {
  if (!m_player || qarnEvent == nullptr) {
    return;
  }
  openTool_<AmbientSFXToolController>(
      &AmbientSFXToolController::ambientSFXToolClosing, &MusicalMainController::onAmbientSFXToolClosing,
      Refresh::OnChange, [&](AmbientSFXToolController* tool) { tool->onAmbientSFXEdit(qarnEvent); }, kSfxFailure);
}

// Sends an existing event to the handler for its kind. The player is not checked here, because
// each handler does that itself.
void MusicalMainController::onEditButton(cmn::QarnEvent* qarnEvent) {
  if (qarnEvent == nullptr) {
    return;
  }
  // The cases are the event codes as numbers, with the same value as a character beside them. An
  // event with code 66 goes to onCutEdit, which opens the cut tool; 70 has no case and is ignored.
  switch (qarnEvent->code()) {
    case 64: onVampEdit(qarnEvent); break;       // '@'
    case 65: onRepeatEdit(qarnEvent); break;     // 'A'
    case 66: onCutEdit(qarnEvent); break;        // 'B'
    case 67: onTransposeEdit(qarnEvent); break;  // 'C'
    case 68: onTempoEdit(qarnEvent); break;      // 'D', the tempo scale
    case 69: onMarkerEdit(qarnEvent); break;     // 'E'
    case 76: onClickEdit(qarnEvent); break;      // 'L'
    case 77: onSkipEdit(qarnEvent); break;       // 'M'
    case 78: onCaesuraEdit(qarnEvent); break;    // 'N'
    case 81: onPrimarySfxEdit(qarnEvent); break;  // 'Q'
    case 82: onAmbientSfxEdit(qarnEvent); break;  // 'R'
    // Still subject to the product's switch: onOscEdit drops the event when OSC is off.
    case 83: onOscEdit(qarnEvent); break;        // 'S'
    default: break;
  }
}

// With no edit model, or nothing selected, null is passed on and onEditButton returns at once.
void MusicalMainController::onEditDoubleClicked() { onEditButton(m_editModel ? m_editModel->selectedEvent : nullptr); }

// --- closing and refresh ------------------------------------------------------------

void MusicalMainController::onCaesuraToolClosing() { releaseTool_(CaesuraToolController::kEventCode); }
// Runs while the marker tool is still sending this signal, so it must go through releaseTool_,
// which defers the delete. The other closing slots follow the same rule.
void MusicalMainController::onMarkerToolClosing() { releaseTool_(MarkerToolController::kEventCode); }
void MusicalMainController::onOscToolClosing() { releaseTool_(OscToolController::kEventCode); }
void MusicalMainController::onCutToolClosing() { releaseTool_(CutToolController::kEventCode); }
void MusicalMainController::onSkipToolClosing() { releaseTool_(SkipToolController::kEventCode); }
void MusicalMainController::onVampToolClosing() { releaseTool_(VampToolController::kEventCode); }
void MusicalMainController::onTransposeToolClosing() { releaseTool_(TransposeToolController::kEventCode); }
void MusicalMainController::onTempoToolClosing() { releaseTool_(TempoToolController::kEventCode); }
void MusicalMainController::onRepeatToolClosing() { releaseTool_(RepeatToolController::kEventCode); }
void MusicalMainController::onClickToolClosing() { releaseTool_(ClickToolController::kEventCode); }
void MusicalMainController::onPrimarySFXToolClosing() { releaseTool_(PrimarySFXToolController::kEventCode); }
void MusicalMainController::onAmbientSFXToolClosing() { releaseTool_(AmbientSFXToolController::kEventCode); }

// Carries a change made in an open tool to the rest of the program: the edit controller refreshes,
// then the edited event is selected again. Without an edit controller there is nothing to refresh.
void MusicalMainController::onEditValueUpdated(const EditToolController* tool) {
  if (!m_editController) {
    return;
  }
  // Read before the refresh: the tool keeps its own copy of the event it opened on.
  const cmn::QarnEvent* edited = tool != nullptr ? tool->editedEvent() : nullptr;
  // Copied as a value, together with the code, so the later selection does not depend on the event
  // object surviving the refresh.
  const std::string eventId = edited != nullptr ? edited->EventId() : std::string();
  const unsigned char code = edited != nullptr ? edited->code() : 0;
  // The refresh comes first because it can rebuild what the views show; a selection made before it
  // could be lost.
  m_editController->onChangeLogEdited({});
  // Finds the event by code and id, not by pointer. If the tool has no edited event, the call is
  // still made, with code 0 and an empty id.
  m_editController->selectEditedEvent(code, eventId);
}

}  // namespace qarn::qt
