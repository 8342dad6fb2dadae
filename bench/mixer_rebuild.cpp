// The mixer's rebuild at a song load, for a song of 32 tracks (16 on each of two
// ports, half of them vocal parts), through the real MIDI-show interface on the
// virtual MIDI backend: the controller's rebuild into a bare item (lists and models),
// and into the real mixer view (with its delegates) up to the next frame, with and
// without changed values, and a new controller's first build into the view. Beside it,
// in the same run, the bare interface reads the rebuild makes (the baseline) and the
// machine's timer. Figures only; nothing passes or fails on time.
//
//   mixer_rebuild [--runs N]    (run offscreen or under a virtual X display)
#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devices/mixer_controller_vl.h"
#include "bench/frame_wait.h"
#include "core/active_change_log.h"
#include "midi_app_core/standard_midi_player.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/temp_dir.h"
#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"
#include "velora/velora_interface.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

namespace mf = qarn::midifile;
constexpr int kTracks = 32;

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// A song of 32 tracks: ports 0 and 1, channels 1 to 16; even tracks are pianos,
// odd ones vocal parts.
void WriteShow(const std::filesystem::path& folder, const std::string& showPath) {
  mf::MidiFile file;
  file.ticksPerQuarter = 480;
  mf::MidiTrack conductor;
  conductor.events = {{0, mf::kStatusMeta, mf::kMetaTempo, {0x07, 0xA1, 0x20}},
                      {0, mf::kStatusMeta, mf::kMetaTimeSignature, {4, 2, 24, 8}}};
  conductor.endTick = 480 * 8;
  file.tracks.push_back(conductor);
  for (int t = 0; t < kTracks; ++t) {
    mf::MidiTrack track;
    const std::string name = t % 2 == 0 ? "Piano" : "Voice " + std::to_string(t);
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaTrackName, {name.begin(), name.end()}});
    track.events.push_back({0, mf::kStatusMeta, mf::kMetaPort, {static_cast<std::uint8_t>(t / 16)}});
    const auto on = static_cast<std::uint8_t>(0x90 | (t % 16));
    track.events.push_back({0, on, 0, {60, 90}});
    track.events.push_back({240, on, 0, {60, 0}});
    track.endTick = 480 * 8;
    file.tracks.push_back(track);
  }
  const auto bytes = mf::WriteMidiFile(file);
  std::ofstream(folder / "1.mid", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string description = R"({"show": "Bench", "customer": "Qarn", "songs": [
      {"number": "1", "name": "Thirty-Two", "midi": "1.mid", "pages": [1]}]})";
  qarn::showbuild::BuildShowFolder(qarn::showbuild::ParseShowDescription(description, folder.string(), "bench"),
                                   showPath);
}

// Wall time, and beside it the GUI thread's own CPU time over the same span: on a busy
// machine the CPU time shows the work, the wall time adds the waits for a core.
class Stopwatch {
 public:
  void Start() {
    cpuStart_ = qarn::bench::ThreadCpuMs();
    wall_.start();
  }
  // The wall time since Start, in ms; keeps the CPU time of the same span.
  double Ms() {
    const double wall = ::Ms(wall_.nsecsElapsed());
    cpuMs_ = qarn::bench::ThreadCpuMs() - cpuStart_;
    return wall;
  }
  double cpuMs() const { return cpuMs_; }

 private:
  QElapsedTimer wall_;
  double cpuStart_ = 0;
  double cpuMs_ = 0;
};

Stopwatch watch;

struct Figures {
  double p50 = 0, p90 = 0, max = 0, cpuP50 = 0;
};

Figures Measure(int runs, const std::function<double()>& once) {
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    ms.push_back(once());
    cpu.push_back(watch.cpuMs());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), cpu[cpu.size() / 2]};
}

void Print(const char* what, const Figures& f) {
  std::printf("%-50s p50 %8.3f ms  p90 %8.3f ms  max %8.3f ms  (CPU p50 %8.3f ms)\n", what, f.p50, f.p90, f.max,
              f.cpuP50);
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 50;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QARN_MIDI_BACKEND", "virtual", 0);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);

  qarn::test::TempDir folder;
  const std::string showPath = (folder.path() / "show").string();
  const std::string settingsPath = (folder.path() / "settings").string();
  std::filesystem::create_directories(settingsPath);
  WriteShow(folder.path(), showPath);
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  qarn::mme::GetMidiBackend();
  MidiPlayerDevices devices;
  devices.backend = qarn::mme::GetVirtualMidiBackend();
  auto player = std::make_shared<VeloraInterface>(showPath, settingsPath, devices);
  if (player->GetTrackNamesByTrackId().size() != kTracks) {
    std::fprintf(stderr, "the song has %zu tracks, not %d\n", player->GetTrackNamesByTrackId().size(), kTracks);
    return 1;
  }

  std::printf("mixer rebuild, %d tracks, %d runs each\n", kTracks, runs);
  Print("baseline: the machine's timer (start, read)", Measure(runs, [&] {
          watch.Start();
          return watch.Ms();
        }));
  Print("baseline: the interface reads of one rebuild", Measure(runs, [&] {
          watch.Start();
          int sum = 0;
          for (const auto& [id, name] : player->GetTrackNamesByTrackId()) {
            sum += player->GetTrackIsVocalTrack(id) + player->GetTrackIsMuted(id) + player->GetTrackIsSoloed(id) +
                   player->GetTrackPan(id) + player->GetTrackVolume(id) + player->GetTrackProgramId(id) +
                   static_cast<int>(name.size());
          }
          const double ms = watch.Ms();
          if (sum < 0)
            std::printf("%d\n", sum);
          return ms;
        }));

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  {
    QObject bareItem;
    qarn::qt::MixerControllerVL controller(&bareItem, &engine, player, nullptr);
    Print("rebuild into a bare item (lists and models)", Measure(runs, [&] {
            watch.Start();
            controller.rebuildMixer();
            const double ms = watch.Ms();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
          }));
  }

  QQuickWindow window;
  window.resize(700, 900);
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MixerView.qml")));
  std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
  if (!view) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  view->setParentItem(window.contentItem());
  view->setSize({700, 900});
  window.show();
  {
    qarn::qt::MixerControllerVL controller(view.get(), &engine, player, nullptr);
    QCoreApplication::processEvents();
    Print("rebuild into the mixer view (delegates made)", Measure(runs, [&] {
            watch.Start();
            controller.rebuildMixer();
            const double ms = watch.Ms();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
          }));
    Print("rebuild into the mixer view, to the next frame", Measure(runs, [&] {
            watch.Start();
            controller.rebuildMixer();
            qarn::bench::WaitForFrame(window);
            const double ms = watch.Ms();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
          }));
    // Every track's mute and pan changed through the interface (untimed) before each
    // rebuild, so every row shows new values.
    int turn = 0;
    Print("rebuild after every track changed, to the next frame", Measure(runs, [&] {
            ++turn;
            for (const auto& [id, name] : player->GetTrackNamesByTrackId()) {
              player->SetTrackIsMuted(id, turn % 2 == 1);
              player->SetTrackPan(id, turn % 2 == 1 ? 20 : 100);
            }
            watch.Start();
            controller.rebuildMixer();
            qarn::bench::WaitForFrame(window);
            const double ms = watch.Ms();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
          }));
  }
  // A song load makes a new controller, which builds a new model: the rows are made.
  {
    std::unique_ptr<qarn::qt::MixerControllerVL> controller;
    Print("a new controller into the view (rows made), to the next frame", Measure(runs, [&] {
            controller.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            watch.Start();
            controller = std::make_unique<qarn::qt::MixerControllerVL>(view.get(), &engine, player, nullptr);
            qarn::bench::WaitForFrame(window);
            return watch.Ms();
          }));
    controller.reset();
  }
  view.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Where a row's time goes: 32 of each control the row holds, made and shown.
  const struct {
    const char* what;
    const char* item;
  } controls[] = {
      {"32 mixer tracks (the rows alone)", "MixerTrack { width: 600 }"},
      {"32 volume sliders", "QarnCustomVolumeSlider {}"},
      {"32 instrument boxes", "CustomComboBox {}"},
      {"32 pan dials", "QarnCustomDial {}"},
      {"64 mute and solo buttons", "OutlineButton {} OutlineButton {}"},
  };
  for (const auto& control : controls) {
    QQmlComponent part(&engine);
    part.setData(QStringLiteral("import QtQuick\nimport com.qarnstudio.qarn_ui\nimport com.qarnstudio.musical_ui\n"
                                "Column { Repeater { model: 32; Row { %1 } } }")
                     .arg(QLatin1String(control.item))
                     .toUtf8(),
                 QUrl(QStringLiteral("qrc:/bench/Part.qml")));
    Print(control.what, Measure(runs, [&] {
            watch.Start();
            std::unique_ptr<QQuickItem> made(qobject_cast<QQuickItem*>(part.create()));
            if (!made) {
              std::fprintf(stderr, "%s\n", qPrintable(part.errorString()));
              std::exit(1);
            }
            made->setParentItem(window.contentItem());
            qarn::bench::WaitForFrame(window);
            const double ms = watch.Ms();
            made.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
          }));
  }
  player.reset();
  SetActiveChangeLog(nullptr);
  return 0;
}
