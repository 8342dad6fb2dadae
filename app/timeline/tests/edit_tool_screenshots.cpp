// Pictures of every event edit tool window on the demo show, opened from the main
// controller for a new event and on an existing one, for a person to look at. Run under
// a virtual display.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/launcher.h"
#include "app/shell/tests/main_window_pictures.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_tool_controller.h"
#include "app/timeline/osc_tool_controller.h"
#include "app/osc/network_list_model.h"
#include "core/events.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/picture_steps.h"

// Builds a list of shots, each pairing a picture name and a tool code with a function that opens
// one tool window in a given state. The new-event shots call the main controller's button
// handlers, the edit shots hand it prepared events, and the OSC shots drive a controller held
// here. The shots are copied one for one into picture steps, so a step number also indexes the
// shot list, and that is how the grab and close callbacks find their window. The event loop run by
// TakePictures carries out the steps, so whatever the callbacks refer to has to live until it
// returns.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

int main(int argc, char* argv[]) {
  qarn::test::MainWindowPictures program(argc, argv, "edit_tool_screenshots");
  QGuiApplication& app = program.app;
  const QDir& folder = program.folder;
  qarn::qt::Launcher& launcher = program.launcher;
  QQmlApplicationEngine& engine = program.engine;
  qarn::qt::MusicalMainController* main = launcher.mainController();
  if (main == nullptr || !main->player()) {
    std::cerr << "the demo show did not load\n";
    return 1;
  }
  // The song is loaded before its start tick is read, since every position below is counted from
  // that tick.
  main->player()->LoadSong("1");
  const int s = static_cast<int>(main->player()->GetCurrentStartTickIndex());
  // Existing events start where the new ones do. With a start tick of 7680, this is 9600 and the
  // spans end at 13440, the same as s + 1920 to s + 5760 in the new-event shots.
  const uint32_t at = static_cast<uint32_t>(s) + 1920;
  // Existing events to open, as the change log would hold them.
  std::vector<std::unique_ptr<cmn::QarnEvent>> events;
  // The order matters: editNames below is matched to this list by index, so an event added or
  // moved here needs the same change there.
  events.push_back(std::make_unique<CL::Cut>(at, at + 3840, "B-0003", 0));
  events.push_back(std::make_unique<CL::Fermata>(at, at + 3840, "M-0001", 0));
  events.push_back(std::make_unique<CL::Vamp>(at, at + 3840, "V-0002", 0));
  events.push_back(std::make_unique<CL::Repeat>(at, at + 3840, "A-0001", 3));
  events.push_back(std::make_unique<CL::Transpose>(at, at + 3840, "C-0001", -2));
  events.push_back(std::make_unique<CL::TempoScale>(at, at + 3840, "D-0001", 0.95));
  events.push_back(std::make_unique<CL::Click>(at, at + 3840, "L-0001", 4));
  events.push_back(std::make_unique<CL::Caesura>(at + 120, "N-0004", 0));
  events.push_back(std::make_unique<CL::Marker>(at, "Chorus", "E-0002"));
  events.push_back(std::make_unique<CL::Sfx>(
      at, "Q-0001", CL::SfxProperties("Knock at the door", "", "knock", 0, 0.8f, 0.5f, 0.2f)));
  events.push_back(std::make_unique<CL::SfxAmbient>(
      at, at + 3840, "R-0001", CL::SfxProperties("Rain on the harbour", "", "rain", 0, 0.6f, 0.35f, 0.5f)));

  // The OSC cue tool, which this product does not offer, opened directly.
  std::unique_ptr<qarn::qt::OscToolController> osc;
  // Its destination, net.2, is the id addNetworks gives to the second entry, the sound desk.
  CL::Osc cue(at + 60, "S-0001", CL::OscProperties("/qarn/volume -6", "net.2"));
  // The demo show has no destinations; two as a show would have them.
  const auto addNetworks = [](qarn::qt::OscToolController& tool) {
    for (const auto& [name, id] : {std::pair{"Lighting desk", "net.1"}, std::pair{"Sound desk", "net.2"}}) {
      auto item = std::make_shared<qarn::NetworkItem>();
      item->name = QString::fromLatin1(name);
      item->networkId = QString::fromLatin1(id);
      tool.networks()->addNetwork(item);
    }
  };

  struct Shot {
    std::string name;
    // Tells windowOf which controller owns the window, so it must match the tool that open brings
    // up.
    unsigned char code;
    std::function<void()> open;
  };
  std::vector<Shot> shots = {
      {"tool_cut_new.png", 'B', [&] { main->onCutButton(s + 1920, s + 5760); }},
      {"tool_skip_new.png", 'M', [&] { main->onSkipButton(s + 1920, s + 5760); }},
      {"tool_vamp_new.png", '@', [&] { main->onVampButton(s + 1920, s + 5760); }},
      {"tool_repeat_new.png", 'A', [&] { main->onRepeatButton(s + 1920, s + 5760); }},
      {"tool_transpose_new.png", 'C', [&] { main->onTransposeButton(s + 1920, s + 5760); }},
      {"tool_tempo_new.png", 'D', [&] { main->onTempoButton(s + 1920, s + 5760); }},
      {"tool_click_new.png", 'L', [&] { main->onClickButton(s + 1920, s + 5760); }},
      {"tool_caesura_new.png", 'N', [&] { main->onCaesuraButton(s + 1920); }},
      {"tool_marker_new.png", 'E', [&] { main->onMarkerButton(s + 1920); }},
      {"tool_sfx_new.png", 'Q', [&] { main->onPrimarySFXButton(s + 1920); }},
      {"tool_ambient_new.png", 'R', [&] { main->onAmbientSFXButton(s + 1920, s + 5760); }},
  };
  const char* editNames[] = {"cut",   "skip",    "vamp",   "repeat", "transpose", "tempo",
                             "click", "caesura", "marker", "sfx",    "ambient"};
  for (size_t i = 0; i < events.size(); ++i) {
    // The raw pointer is captured by value because the loop variable ends with each pass, while
    // the event itself stays owned by the list until main returns.
    cmn::QarnEvent* e = events[i].get();
    // The code comes from the event, not from the letter in its id: the vamp is V-0002, yet its
    // new-event shot uses '@'.
    shots.push_back({std::string("tool_") + editNames[i] + "_edit.png", e->code(), [main, e] { main->onEditButton(e); }});
  }

  shots.push_back({"tool_osc_new.png", 'S', [&] {
                     osc = std::make_unique<qarn::qt::OscToolController>(&engine, main->player(), nullptr);
                     addNetworks(*osc);
                     osc->onToolButtonClicked(main->player()->GetBarBeatByTick(at),
                                              main->player()->GetMinStartTickIndex());
                   }});
  shots.push_back({"tool_osc_edit.png", 'S', [&] {
                     // A fresh controller replaces the one from the previous shot, so its network
                     // list starts anew and has to be filled again before the cue is opened.
                     osc = std::make_unique<qarn::qt::OscToolController>(&engine, main->player(), nullptr);
                     addNetworks(*osc);
                     osc->onToolEdit(&cue, main->player()->GetMinStartTickIndex());
                   }});
  // The click resolutions offered, as the open list shows them.
  shots.push_back({"tool_click_resolutions.png", 'L', [&] {
                     main->onClickButton(s + 1920, s + 5760);
                     if (QObject* box = main->editTool('L')->child("clickCountInput")) {
                       box->property("choices").value<QObject*>()->setProperty("visible", true);
                     }
                   }});

  // A text typed into a slider's value popup and refused there, once the popup is open.
  const auto typeIntoPopup = [&](unsigned char code, const char* slider, const char* text) {
    qarn::qt::EditToolController* tool = main->editTool(code);
    QObject* item = tool != nullptr ? tool->child(slider) : nullptr;
    if (item == nullptr) {
      return;
    }
    auto* popup = item->property("valuePopup").value<QObject*>();
    // The popup may not be open when this call returns, so the typing is left to the timer below.
    QMetaObject::invokeMethod(popup, "open");
    // Typed once open: the opening writes the value into the field.
    auto* poll = new QTimer(item);
    // Pointers are captured by value because this function has returned by the time the timer
    // fires. With the slider as parent and context, the polling ends if the slider is destroyed.
    QObject::connect(poll, &QTimer::timeout, item, [poll, popup, item, text] {
      QObject* field = item->findChild<QObject*>("valueField");
      if (!popup->property("opened").toBool() || field == nullptr) {
        return;
      }
      // Stops the polling after one successful try, so the text is applied once.
      poll->deleteLater();
      field->setProperty("text", QString::fromUtf8(text));
      QMetaObject::invokeMethod(item, "applyTypedValue");
    });
    poll->start(20);
  };
  // Values refused: in a slider's popup, and on OK in the window.
  shots.push_back({"tool_sfx_volume_refused.png", 'Q', [&] {
                     main->onPrimarySFXButton(s + 1920);
                     typeIntoPopup('Q', "volumeSlider", "150");
                   }});
  shots.push_back({"tool_caesura_shift_refused.png", 'N', [&] {
                     main->onCaesuraButton(s + 1920);
                     typeIntoPopup('N', "inShiftSlider", "abc");
                   }});
  shots.push_back({"tool_transpose_refused.png", 'C', [&] {
                     main->onTransposeButton(s + 1920, s + 5760);
                     // No polling here: the value is set on the window itself and accepted at
                     // once, without a popup.
                     QObject* window = main->editTool('C')->qmlObject();
                     window->setProperty("value", "9");
                     QMetaObject::invokeMethod(window, "accept");
                   }});

  // Each picture once the window has been shown and drawn.
  std::vector<qarn::test::PictureStep> steps;
  for (const Shot& shot : shots) {
    steps.push_back({shot.name, shot.open});
  }
  auto windowOf = [&](size_t step) {
    const unsigned char code = shots[step].code;
    // The OSC tool is held here rather than looked up through the main controller. The lookup is
    // made afresh on each call, as the second OSC shot replaces the controller.
    qarn::qt::EditToolController* tool = code == 'S' ? osc.get() : main->editTool(code);
    return tool != nullptr ? qobject_cast<QQuickWindow*>(tool->qmlObject()) : nullptr;
  };
  qarn::test::PictureRun run;
  // Also leaves time for the popup polling, which tries every 20 ms, so about 40 tries fit in one
  // interval.
  run.intervalMs = 800;
  run.grab = [&](size_t step) {
    QQuickWindow* window = windowOf(step);
    // A missing window gives a null image instead of a crash.
    return window != nullptr ? window->grabWindow() : QImage();
  };
  run.after = [&](size_t step) {
    // Closed before later shots, because a new-event shot and the edit shot with the same code get
    // their window from the same editTool lookup.
    if (QQuickWindow* window = windowOf(step)) {
      window->close();
    }
  };
  return qarn::test::TakePictures(app, folder, steps, run);
}
