// The mixer and the MIDI manager in the program's main window over the demo show, on
// the virtual MIDI backend: what a mixer change puts on the wire, that the mix
// survives a song change and a restart and decides what the command-line player's
// capture plays, and a pedal learned in the MIDI manager driving the transport.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/devices/midi_manager_controller.h"
#include "app/devices/mixer_controller_vl.h"
#include "app/devices/mixer_models.h"
#include "app/devices/string_value_list_model.h"
#include "app/devices/tests/small_show.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/gui_update.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/quick_items.h"
#include "tools/play/play_session.h"
#include "velora/velora_interface.h"

namespace qarn::qt {
namespace {

using test::Spin;

class MixerShowTest : public ::testing::Test {
 protected:
  MixerShowTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_backend = mme::GetVirtualMidiBackend();
    const std::filesystem::path data = m_home.dir().path() / "velora";
    std::filesystem::create_directories(data);
    m_showFolder = data / "harbour_lights";
    std::filesystem::copy(QARN_DEMO_SHOW, m_showFolder, std::filesystem::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(data.string());
  }
  ~MixerShowTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_backend != nullptr)
      m_backend->SetInputDevices({"Virtual MIDI In"});
  }

  MusicalMainController* Launch() {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    MusicalMainController* controller = m_launcher->mainController();
    EXPECT_NE(controller, nullptr);
    EXPECT_NE(controller->player(), nullptr);
    return controller;
  }
  Interface& Player() { return *m_launcher->mainController()->player(); }

  MixerModel* Model() const {
    QObject* item = m_launcher->mainWindow()->property("mixerControl").value<QObject*>();
    return item != nullptr ? qobject_cast<MixerModel*>(item->property("mixerModel").value<QObject*>()) : nullptr;
  }
  // The section row and track row of a track id in the shown model.
  std::pair<int, int> Find(int trackId) const {
    MixerModel* model = Model();
    for (int s = 0; model != nullptr && s < model->count(); ++s) {
      for (int i = 0; i < model->section(s)->tracksModel->count(); ++i) {
        if (model->section(s)->tracksModel->item(i)->trackId == trackId)
          return {s, i};
      }
    }
    return {-1, -1};
  }
  bool Shows(int trackId) const { return Find(trackId).first >= 0; }
  MixerTrackItem* Track(int trackId) const {
    const auto [s, i] = Find(trackId);
    return s < 0 ? nullptr : Model()->section(s)->tracksModel->item(i);
  }
  bool Set(int trackId, int role, const QVariant& value) {
    const auto [s, i] = Find(trackId);
    if (s < 0)
      return false;
    MixerTracksModel* tracks = Model()->section(s)->tracksModel;
    return tracks->setData(tracks->index(i), value, role);
  }
  bool LoadSong(const std::string& song, int shownTrack) {
    Player().LoadSong(song);
    return Spin([&] { return Player().GetCurrentSongNumber() == song && Shows(shownTrack); });
  }
  // Program changes sent since the last clear, as (port, status, program).
  std::vector<std::tuple<unsigned, int, int>> ProgramChanges() const {
    std::vector<std::tuple<unsigned, int, int>> sent;
    for (const auto& event : m_backend->Captured()) {
      if (event.Type() == mme::kEventShortMessage && (event.Status() & 0xF0) == 0xC0)
        sent.emplace_back(event.port, event.Status(), event.Data1());
    }
    return sent;
  }

  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
  mme::VirtualMidiBackend* m_backend = nullptr;
  std::filesystem::path m_showFolder;
};

TEST_F(MixerShowTest, MixerChangesReachTheOutputAndSurviveASongChangeAndARestart) {
  // Song 1: Melody 0 (a vocal part), Piano 1 and Drums 9 on port 0, and Bass 16 on port 1.
  constexpr int kPiano = 1, kBass = 16, kKitTrack = 9;
  Launch();
  ASSERT_NE(m_backend, nullptr);
  m_backend->SetRecording(true);
  ASSERT_TRUE(Spin([&] { return Shows(kPiano); }));
  // Channel 10 is a percussion channel: its program 0 is a drum kit.
  ASSERT_TRUE(Shows(kKitTrack));
  EXPECT_EQ(Track(kKitTrack)->instrumentModel->rowCount(), 11);
  m_backend->ClearCaptured();
  ASSERT_TRUE(Set(kPiano, MixerTracksModel::IsMutedRole, true));
  // Port 1 goes out on channel 16, as the output sends every port above 0.
  ASSERT_TRUE(Set(kBass, MixerTracksModel::InstrumentRole, 33));
  EXPECT_EQ(ProgramChanges(), (std::vector<std::tuple<unsigned, int, int>>{{1, 0xCF, 33}}));

  // Song 10A has its drums on channel 10 too: the kits are offered there.
  ASSERT_TRUE(LoadSong("10A", kKitTrack));
  EXPECT_EQ(Track(kKitTrack)->instrumentModel->rowCount(), 11);
  m_backend->ClearCaptured();
  ASSERT_TRUE(Set(kKitTrack, MixerTracksModel::InstrumentRole, 56));
  EXPECT_EQ(ProgramChanges(), (std::vector<std::tuple<unsigned, int, int>>{{0, 0xC9, 56}}));

  ASSERT_TRUE(LoadSong("1", kPiano));
  EXPECT_TRUE(Track(kPiano)->isMuted);
  EXPECT_EQ(Track(kBass)->instrument, 33);

  // A restart reads the mix back.
  Launch();
  ASSERT_TRUE(Spin([&] { return Shows(kPiano); }));
  EXPECT_TRUE(Track(kPiano)->isMuted);
  EXPECT_EQ(Track(kBass)->instrument, 33);
  m_launcher.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The command-line player's capture of song 1: no piano note sounds.
  const std::set<int> sounding = devices_test::TracksSounding(m_showFolder.string(), "1");
  EXPECT_FALSE(sounding.empty());
  EXPECT_FALSE(sounding.contains(kPiano));
}

// The mixer's instrument boxes, in track order.
std::vector<QQuickItem*> InstrumentBoxes(QQuickItem* mixer) {
  std::vector<QQuickItem*> boxes;
  // Through the item tree: the tracks' QObject parents are not the mixer.
  qarn::test::FindItem(mixer, [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("instrumentBox"))
      boxes.push_back(item);
    return false;
  });
  return boxes;
}

// [GIVEN] the demo's songs in the smallest window [THEN] every track's instrument
// shows whole in its box ("Standard Drums", "Acoustic Grand Piano", not "Standar…");
// [WHEN] the window is narrower and a name is cut [THEN] hovering shows it whole.
TEST_F(MixerShowTest, InstrumentNamesShowWholeInTheSmallestWindowAndOnHoverWhenCut) {
  constexpr int kPiano = 1, kKitTrack = 9;
  Launch();
  auto* window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  window->resize(1366, 768);
  auto* mixer = window->property("mixerControl").value<QQuickItem*>();
  ASSERT_NE(mixer, nullptr);
  const auto label = [](QQuickItem* box) { return box->property("mainLabel").value<QQuickItem*>(); };
  const auto shown = [&] {
    const std::vector<QQuickItem*> boxes = InstrumentBoxes(mixer);
    return !boxes.empty() && std::all_of(boxes.begin(), boxes.end(), [&](QQuickItem* box) {
      return !box->property("displayText").toString().isEmpty() && label(box) != nullptr;
    });
  };
  QStringList names;
  for (const auto& [song, track] : {std::pair{"1", kPiano}, std::pair{"10A", kKitTrack}}) {
    SCOPED_TRACE(song);
    ASSERT_TRUE(LoadSong(song, track));
    if (!window->isVisible())
      window->show();
    ASSERT_TRUE(Spin([&] { return shown() && window->isExposed(); }))
        << InstrumentBoxes(mixer).size() << " boxes, exposed " << window->isExposed() << ", mixer shown "
        << mixer->isVisible();
    QCoreApplication::processEvents();
    for (QQuickItem* box : InstrumentBoxes(mixer)) {
      const QString name = box->property("displayText").toString();
      names.append(name);
      EXPECT_FALSE(label(box)->property("truncated").toBool())
          << name.toStdString() << " is cut in a box " << box->width() << " wide";
    }
  }
  EXPECT_TRUE(names.contains("Standard Drums")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Acoustic Grand Piano")) << names.join(", ").toStdString();

  // A column narrower than its name (here one track's, made so): hovering shows it whole.
  QQuickItem* cut = InstrumentBoxes(mixer).front();
  QQuickItem* track = cut->parentItem();
  while (track != nullptr && !track->objectName().startsWith("mixerTrack_"))
    track = track->parentItem();
  ASSERT_NE(track, nullptr);
  track->setProperty("instrumentWidth", 60);
  track->setProperty("instrumentMinimumWidth", 60);
  track->setWidth(250);
  ASSERT_TRUE(Spin([&] { return label(cut)->property("truncated").toBool(); })) << cut->width();
  auto* tip = cut->findChild<QObject*>("instrumentToolTip");
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->property("visible").toBool());
  QTest::mouseMove(window, cut->mapToScene(QPointF(cut->width() / 2, cut->height() / 2)).toPoint());
  EXPECT_TRUE(Spin([&] { return tip->property("visible").toBool(); })) << "hovering over a cut name says nothing";
  EXPECT_EQ(tip->property("text").toString(), cut->property("displayText").toString());
}

// The items under `root` whose object name starts so, in the item tree's order.
std::vector<QQuickItem*> ItemsNamed(QQuickItem* root, const QString& start) {
  std::vector<QQuickItem*> items;
  qarn::test::FindItem(root, [&](QQuickItem* item) {
    if (item->objectName().startsWith(start))
      items.push_back(item);
    return false;
  });
  return items;
}

// [GIVEN] the demo's songs in the window at its smallest (its size at start) and in a
// larger one [THEN] in every section of the mixer each header stands whole over its
// column (the cells of the section's first track), none runs into the next, the
// columns end inside the section, and every track's name shows whole.
TEST_F(MixerShowTest, EveryMixerHeaderStandsWholeOverItsColumn) {
  constexpr int kPiano = 1, kKitTrack = 9;
  // Each column's header, and its cell in a track row.
  const std::vector<std::pair<QString, QString>> columns = {{"stateHeader", "stateCell"},
                                                            {"nameHeader", "nameText"},
                                                            {"instrumentHeader", "instrumentBox"},
                                                            {"panHeader", "panDial"},
                                                            {"volumeHeader", "volumeSlider"}};
  Launch();
  auto* window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  auto* mixer = window->property("mixerControl").value<QQuickItem*>();
  ASSERT_NE(mixer, nullptr);
  const auto named = [](QQuickItem* root, const QString& name) {
    const std::vector<QQuickItem*> items = ItemsNamed(root, name);
    return items.empty() ? nullptr : items.front();
  };
  for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
    for (const auto& [song, track] : {std::pair{"1", kPiano}, std::pair{"10A", kKitTrack}}) {
      SCOPED_TRACE(std::string("song ") + song + " in a window " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      window->resize(size);
      ASSERT_TRUE(LoadSong(song, track));
      if (!window->isVisible())
        window->show();
      const auto laidOut = [&] {
        const std::vector<QQuickItem*> sections = ItemsNamed(mixer, "mixerSection_");
        return window->isExposed() && window->size() == size && !sections.empty() &&
               std::all_of(sections.begin(), sections.end(),
                           [&](QQuickItem* s) { return named(s, "mixerTrack_0") != nullptr; });
      };
      ASSERT_TRUE(Spin(laidOut)) << "window " << window->width() << "x" << window->height();
      QCoreApplication::processEvents();
      for (QQuickItem* section : ItemsNamed(mixer, "mixerSection_")) {
        SCOPED_TRACE(section->property("title").toString().toStdString());
        QQuickItem* row = named(section, "mixerTrack_0");
        double previousEnd = -1e9;
        QString previous;
        // A column reaches from its cell's left edge to the next one's (a text item in a
        // row may be narrower than its column), the last to the section's inner edge.
        QQuickItem* headerRow = named(section, "stateHeader") ? named(section, "stateHeader")->parentItem() : nullptr;
        ASSERT_NE(headerRow, nullptr);
        const double inner = headerRow->mapRectToScene(headerRow->boundingRect()).right();
        for (size_t c = 0; c < columns.size(); ++c) {
          QQuickItem* header = named(section, columns[c].first);
          QQuickItem* cell = named(row, columns[c].second);
          QQuickItem* next = c + 1 < columns.size() ? named(row, columns[c + 1].second) : nullptr;
          ASSERT_NE(header, nullptr) << columns[c].first.toStdString();
          ASSERT_NE(cell, nullptr) << columns[c].second.toStdString();
          // The text as drawn: from the header's left edge, as wide as its (elided) text.
          const QString text = header->property("text").toString();
          const double left = header->mapToScene(QPointF(0, 0)).x();
          const double right = left + header->property("contentWidth").toDouble();
          const double columnLeft = cell->mapToScene(QPointF(0, 0)).x();
          const double columnRight = next != nullptr ? next->mapToScene(QPointF(0, 0)).x() : inner;
          EXPECT_LE(cell->mapRectToScene(cell->boundingRect()).right(), inner + 0.5)
              << columns[c].second.toStdString() << " runs past the section's edge at " << inner;
          EXPECT_FALSE(header->property("truncated").toBool())
              << "\"" << text.toStdString() << "\" is cut in a header " << header->width() << " wide";
          EXPECT_GE(left, columnLeft - 0.5) << "\"" << text.toStdString() << "\" starts at " << left
                                            << ", left of its column " << columnLeft << "-" << columnRight;
          EXPECT_LE(right, columnRight + 0.5) << "\"" << text.toStdString() << "\" ends at " << right
                                              << ", right of its column " << columnLeft << "-" << columnRight;
          EXPECT_GE(left, previousEnd) << "\"" << text.toStdString() << "\" (from " << left << ") overlaps \""
                                       << previous.toStdString() << "\" (to " << previousEnd << ")";
          previousEnd = right;
          previous = text;
        }
        for (QQuickItem* name : ItemsNamed(section, "nameText")) {
          EXPECT_FALSE(name->property("truncated").toBool()) << "\"" << name->property("text").toString().toStdString()
                                                             << "\" is cut in a column " << name->width() << " wide";
        }
      }
    }
  }
}

// The item under `root` of that object name.
QQuickItem* Named(QQuickItem* root, const QString& name) {
  return qarn::test::FindItem(root, [&](QQuickItem* item) { return item->objectName() == name; });
}

// Per channel of port 0, the volume (controller 7) in force at each note struck, as the
// command-line player plays `song` of the show folder with its settings.
std::map<int, std::vector<int>> VolumesAtNotes(const std::string& showFolder, const std::string& song) {
  const auto result = devices_test::PlayedFast(showFolder, song, 10.0);
  std::map<int, int> volume;
  std::map<int, std::vector<int>> atNotes;
  for (const auto& event : result.captured) {
    const int channel = event.status & 0x0F;
    if (event.port != 0)
      continue;
    if ((event.status & 0xF0) == 0xB0 && event.data1 == 7)
      volume[channel] = event.data2;
    else if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
      atNotes[channel].push_back(volume.contains(channel) ? volume[channel] : -1);
  }
  return atNotes;
}

// [GIVEN] a song whose tracks set their own volumes at their start: a guitar fading in
// from 0, a bass at 10, drums at 110 [WHEN] the faders are moved in the window, dragged
// to the top and back, typed, and snapped to the mark [THEN] each reads what it read
// when let go after a song change and back and after a restart, and the song plays the
// volumes the faders show: the drums at the mark exactly as the file says.
TEST_F(MixerShowTest, FadersReadWhereTheyWereLetGoOnEveryFileAndTheMarkPlaysTheFile) {
  constexpr int kGuitar = 1, kBass = 2, kDrums = 9;
  {
    devices_test::SmallShow built;
    std::filesystem::remove_all(m_showFolder);
    std::filesystem::copy(built.ShowPath(), m_showFolder, std::filesystem::copy_options::recursive);
  }
  Launch();
  auto* window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  window->resize(1366, 768);
  window->show();
  ASSERT_TRUE(LoadSong("9", kGuitar));
  const auto fader = [&](int trackId) -> QQuickItem* {
    auto* mixer = m_launcher->mainWindow()->property("mixerControl").value<QQuickItem*>();
    const auto [s, i] = Find(trackId);
    QQuickItem* section = s < 0 || mixer == nullptr ? nullptr : Named(mixer, "mixerSection_" + QString::number(s));
    QQuickItem* row = section == nullptr ? nullptr : Named(section, "mixerTrack_" + QString::number(i));
    return row == nullptr ? nullptr : Named(row, "volumeSlider");
  };
  const auto shown = [&] {
    for (const int id : {kGuitar, kBass, kDrums}) {
      QQuickItem* f = fader(id);
      if (f == nullptr || !f->isVisible() || f->width() < 20)
        return false;
    }
    return window->isExposed();
  };
  // What the fader reads: its tip, and the decibels its typed-value box offers.
  const auto reading = [&](int trackId) {
    QQuickItem* f = fader(trackId);
    if (f == nullptr)
      return std::string("no fader");
    const double value = f->property("value").toDouble();
    return f->property("toolTip").value<QObject*>()->property("text").toString().toStdString() + " (" +
           QString::number(25 * std::log(value), 'f', 3).toStdString() + ")";
  };
  const auto point = [&](QQuickItem* f, double value) {
    QQuickItem* handle = f->property("handle").value<QQuickItem*>();
    const double from = f->property("from").toDouble(), to = f->property("to").toDouble();
    const double extent = f->property("availableWidth").toDouble() - handle->width();
    const double x = f->property("leftPadding").toDouble() + handle->width() / 2 + (value - from) / (to - from) * extent;
    return f->mapToScene(QPointF(x, f->height() / 2)).toPoint();
  };
  // A drag of the fader's handle to `value` on the slider's scale.
  const auto drag = [&](int trackId, double value) {
    QQuickItem* f = fader(trackId);
    const QPoint start = point(f, f->property("value").toDouble());
    const QPoint end = point(f, value);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 8; ++step)
      QTest::mouseMove(window, start + (end - start) * step / 8);
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
  };
  ASSERT_TRUE(Spin(shown));

  // Every fader starts at its mark, the file as written, whatever level the file starts at.
  for (const int id : {kGuitar, kBass, kDrums})
    EXPECT_EQ(reading(id), reading(kDrums)) << id;
  // The guitar, whose file starts at 0: to the top, then to about -10 dB.
  drag(kGuitar, 1.0);
  EXPECT_EQ(reading(kGuitar), "Value: 0.0 dB (0.000)");
  drag(kGuitar, std::exp(-10.0 / 25));
  // The bass, whose file starts at 10: to the top, then -34.1 dB typed in its box.
  drag(kBass, 1.0);
  EXPECT_EQ(reading(kBass), "Value: 0.0 dB (0.000)");
  QQuickItem* bassFader = fader(kBass);
  QTest::mouseClick(window, Qt::RightButton, {}, point(bassFader, bassFader->property("value").toDouble()));
  auto* box = bassFader->property("valuePopup").value<QObject*>();
  ASSERT_TRUE(Spin([&] { return box->property("opened").toBool(); }));
  QTest::keySequence(window, QKeySequence::SelectAll);
  for (const char key : std::string("-34.1"))
    QTest::keyClick(window, key);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(Spin([&] { return !box->property("visible").toBool(); }));
  // The drums, whose file starts at 110: dragged down, then back to the mark (Alt+right
  // click), where the file plays as written.
  drag(kDrums, std::exp(-30.0 / 25));
  QTest::mouseClick(window, Qt::RightButton, Qt::AltModifier, point(fader(kDrums), 0.5));
  const std::map<int, std::string> letGo = {
      {kGuitar, reading(kGuitar)}, {kBass, reading(kBass)}, {kDrums, reading(kDrums)}};
  EXPECT_NE(letGo.at(kGuitar), letGo.at(kDrums));
  EXPECT_NE(letGo.at(kBass), letGo.at(kDrums));

  const auto readsAsLetGo = [&](const char* when) {
    ASSERT_TRUE(Spin(shown)) << when;
    for (const auto& [id, read] : letGo)
      EXPECT_EQ(reading(id), read) << "track " << id << " " << when;
  };
  // Song 3 has a track 1 too: its mixer is shown once the bass is gone.
  ASSERT_TRUE(LoadSong("3", 1));
  ASSERT_TRUE(Spin([&] { return fader(kBass) == nullptr; }));
  ASSERT_TRUE(LoadSong("9", kGuitar));
  readsAsLetGo("after a song change and back");
  Launch();
  window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  window->resize(1366, 768);
  window->show();
  ASSERT_TRUE(LoadSong("9", kGuitar));
  readsAsLetGo("after a restart");
  // The volumes the faders show, as stored, and what the song then plays.
  std::map<int, int> volume;
  for (const int id : {kGuitar, kBass, kDrums})
    volume[id] = dynamic_cast<VeloraInterface&>(Player()).GetTrackVolume(static_cast<unsigned short>(id));
  m_launcher.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(volume.at(kDrums), 90);
  const auto played = VolumesAtNotes(m_showFolder.string(), "9");
  // The file's own volumes at each beat's note, each played at f·v/90 (at most 127).
  const auto heard = [&](int id, const std::vector<int>& file) {
    std::vector<int> levels;
    for (const int f : file)
      levels.push_back(std::min(127, (f * volume.at(id) + 45) / 90));
    return levels;
  };
  std::vector<int> guitar(16, 100), bass(16, 10), drums(16, 110);
  std::fill_n(guitar.begin(), 2, 0);
  std::fill_n(guitar.begin() + 2, 2, 40);
  std::fill_n(guitar.begin() + 4, 4, 80);
  EXPECT_EQ(played.contains(kDrums) ? played.at(kDrums) : std::vector<int>{}, drums) << "at the mark";
  EXPECT_EQ(played.contains(kGuitar) ? played.at(kGuitar) : std::vector<int>{}, heard(kGuitar, guitar));
  EXPECT_EQ(played.contains(kBass) ? played.at(kBass) : std::vector<int>{}, heard(kBass, bass));
}

TEST_F(MixerShowTest, APedalLearnedInTheMidiManagerDrivesTheTransport) {
  ASSERT_NE(m_backend, nullptr);
  // Ports of the program's own stand before the pedal, whose device index is 3.
  m_backend->SetInputDevices({"QARN Loop 1", "QARN Loop 2", "QARN Loop 3", "Pedal A"});
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller->menu(), nullptr);
  emit controller->menu()->midiCommandsClicked();
  MidiManagerController* manager = controller->midiManager();
  ASSERT_NE(manager, nullptr);
  QObject* window = manager->qmlObject();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->property("visible").toBool());
  EXPECT_TRUE(window->property("sourceStatus").toBool());
  EXPECT_EQ(Player().GetConnectedSourceIndex(), 3);

  QObject* play = manager->rows().front()->qmlObject();
  ASSERT_EQ(play->property("commandName").toString(), "Play");
  QMetaObject::invokeMethod(play, "learnClicked");
  EXPECT_TRUE(play->property("learningCommand").toBool());
  ASSERT_TRUE(m_backend->Inject(3, 0x90, 36, 100));
  // The engine's report reaches the row through the main controller.
  ASSERT_TRUE(Spin([&] { return play->property("learnedCommand").toBool(); }));
  EXPECT_FALSE(play->property("learningCommand").toBool());
  EXPECT_EQ(play->property("midiNoteIndex").toInt(), 36);
  EXPECT_EQ(play->property("channelIndex").toInt(), 0);

  // The learned note now starts playback.
  EXPECT_FALSE(Player().GetIsPlaying());
  ASSERT_TRUE(m_backend->Inject(3, 0x90, 36, 100));
  ASSERT_TRUE(Spin([&] { return Player().GetIsPlaying(); }));
  // What the music team does while the real clock plays: mute, solo and unsolo.
  ASSERT_TRUE(Spin([&] { return Shows(1); }));
  m_backend->SetRecording(true);
  ASSERT_TRUE(Set(1, MixerTracksModel::IsMutedRole, true));
  ASSERT_TRUE(Set(0, MixerTracksModel::IsSoloRole, true));
  ASSERT_TRUE(Spin([&] { return Player().GetIsPlaying() && dynamic_cast<VeloraInterface&>(Player()).GetTrackIsSoloed(0); }));
  ASSERT_TRUE(Set(0, MixerTracksModel::IsSoloRole, false));
  EXPECT_TRUE(Player().GetIsPlaying());

  // The piano's fader moved while playing holds over the file's own volume (100, sent
  // at the song's start and wherever the piano is chased) after a jump back to the
  // song's start and a jump to bar 2: every piano note from then on sounds at the level
  // set, volume 45: the file's 100 at half, 50.
  ASSERT_TRUE(Set(1, MixerTracksModel::IsMutedRole, false));
  // The piano's volume the synth holds at each of its notes from `notesFrom` on: the
  // volume is followed over everything sent since the recording began (-1: none sent),
  // as a value the synth already holds is not sent again.
  const auto levelsAtNotes = [&](std::size_t notesFrom) {
    std::vector<int> levels;
    int volume = -1;
    const auto events = m_backend->Captured();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      if (e.Type() != mme::kEventShortMessage || e.port != 0)
        continue;
      if (e.Status() == 0xB1 && e.Data1() == 7)
        volume = e.Data2();
      else if (e.Status() == 0x91 && e.Data2() > 0 && i >= notesFrom)
        levels.push_back(volume);
    }
    return levels;
  };
  // The unmute's re-send goes out first, at the level before the move.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !levelsAtNotes(0).empty(); }, 5000));
  const std::size_t moved = m_backend->Captured().size();
  ASSERT_TRUE(Set(1, MixerTracksModel::VolumeScaledDbRole, std::exp(std::log(45.0 / 127.0) / 0.0575 / 25.0)));
  EXPECT_EQ(dynamic_cast<VeloraInterface&>(Player()).GetTrackVolume(1), 45);
  for (const char* bar : {"1", "2"}) {
    SCOPED_TRACE(std::string("a jump to bar ") + bar);
    const std::size_t before = m_backend->Captured().size();
    ASSERT_TRUE(Player().SeekToBar(bar));
    EXPECT_TRUE(QTest::qWaitFor([&] { return levelsAtNotes(before).size() >= 2; }, 8000));
    const std::vector<int> levels = levelsAtNotes(before);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 50), static_cast<long>(levels.size()))
        << ::testing::PrintToString(levels);
  }
  // A loop turn: from bar 6 the repeat of bars 5 and 6 turns back to bar 5, where the
  // song's own volume is sent again, and the piano plays on at the level set.
  {
    SCOPED_TRACE("the repeat's turn back to bar 5");
    constexpr uint32_t bar6 = 9600;
    const std::size_t before = m_backend->Captured().size();
    ASSERT_TRUE(Player().SeekToBar("6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui::GetGuiUpdate().GetTickIndex() >= bar6; }, 8000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui::GetGuiUpdate().GetTickIndex() < bar6; }, 10000));
    const std::size_t turned = m_backend->Captured().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return levelsAtNotes(turned).size() >= 2; }, 8000));
    const std::vector<int> levels = levelsAtNotes(turned);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 50), static_cast<long>(levels.size()))
        << ::testing::PrintToString(levels);
  }
  EXPECT_TRUE(Player().GetIsPlaying());
  std::vector<int> levels = levelsAtNotes(moved);
  // Notes already in the buffers filled before the fader moved keep the level before it.
  levels.erase(levels.begin(), std::find(levels.begin(), levels.end(), 50));
  EXPECT_FALSE(levels.empty());
  EXPECT_EQ(std::count(levels.begin(), levels.end(), 50), static_cast<long>(levels.size()))
      << ::testing::PrintToString(levels);
  controller->Stop_();
  ASSERT_TRUE(Spin([&] { return !Player().GetIsPlaying(); }));
}

}  // namespace
}  // namespace qarn::qt
