// The mixer over a small built show through the product's MIDI-show interface on the
// virtual MIDI backend, with the real mixer view offscreen: sections, read-back and
// conversions, what each change puts on the wire, mute and solo across sections, the
// click volume from a settings file, reset, and the model swap.
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/devices/mixer_controller_vl.h"
#include "app/devices/mixer_models.h"
#include "app/devices/mixer_units.h"
#include "app/devices/string_value_list_model.h"
#include "app/devices/tests/small_show.h"
#include "app/shell/app_settings.h"
#include "core/active_change_log.h"
#include "midi_app_core/midi_app_gui_update.h"
#include "player_core/gui_update.h"
#include "testing/eventually.h"
#include "velora/velora_mixer.h"

namespace qarn::qt {
namespace {

using devices_test::SmallShow;
namespace units = mixer_units;

constexpr int kMelody = 0, kPiano = 1, kDrums = 9, kClick = 15;

struct Wire {
  uint8_t status, data1, data2;
  bool operator==(const Wire&) const = default;
};

void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QQuickItem* FindItem(QQuickItem* root, const QString& name) {
  if (root == nullptr)
    return nullptr;
  if (root->objectName() == name)
    return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindItem(child, name))
      return found;
  }
  return nullptr;
}

class MixerControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MixerView.qml")));
    m_view.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(m_view, nullptr) << component.errorString().toStdString();
    m_view->setSize({700, 600});
    m_settingsPath = QString::fromStdString((m_show.Folder() / "general_settings.qarn").string());
  }
  void TearDown() override {
    m_controller.reset();
    m_view.reset();
    RunDeferredDeletes();
    m_player.reset();
    SetActiveChangeLog(nullptr);
  }

  // A settings file with the given text, loaded as the program loads it.
  std::shared_ptr<AppSettings> Settings(const std::string& text = {}) {
    if (!text.empty())
      std::ofstream(m_settingsPath.toStdString()) << text;
    auto settings = std::make_shared<AppSettings>(std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat));
    settings->load();
    return settings;
  }

  void Open(const std::string& song = "1", std::shared_ptr<AppSettings> settings = nullptr) {
    if (!m_player)
      m_player = m_show.Open();
    if (m_player->GetCurrentSongNumber() != song) {
      m_player->LoadSong(song);
      ASSERT_TRUE(test::Eventually([&] { return m_player->GetCurrentSongNumber() == song; }));
    }
    m_controller.reset();
    ClearSent();
    m_controller = std::make_unique<MixerControllerVL>(m_view.get(), &m_engine, m_player,
                                                       settings ? settings : Settings());
  }

  MixerModel* Model() const { return qobject_cast<MixerModel*>(m_view->property("mixerModel").value<QObject*>()); }
  MixerTracksModel* Tracks(int section) const { return Model()->section(section)->tracksModel; }
  // The row of a track id in a section, or -1.
  int Row(int section, int trackId) const {
    for (int i = 0; i < Tracks(section)->count(); ++i) {
      if (Tracks(section)->item(i)->trackId == trackId)
        return i;
    }
    return -1;
  }
  bool SetTrack(int section, int trackId, int role, const QVariant& value) {
    MixerTracksModel* tracks = Tracks(section);
    return tracks->setData(tracks->index(Row(section, trackId)), value, role);
  }

  // Short messages on port 0 and the given channel since the last clear.
  std::vector<Wire> Sent(int channel) const {
    std::vector<Wire> sent;
    for (const auto& event : m_show.backend->Captured()) {
      if (event.Type() == qarn::mme::kEventShortMessage && event.port == 0 && (event.Status() & 0x0F) == channel &&
          event.Status() < 0xF0)
        sent.push_back({static_cast<uint8_t>(event.Status() & 0xF0), event.Data1(), event.Data2()});
    }
    return sent;
  }
  std::vector<Wire> Controls(int channel, int controller) const {
    std::vector<Wire> found;
    for (const Wire& w : Sent(channel)) {
      if ((w.status == 0xB0 && w.data1 == controller) || (controller < 0 && w.status == 0xC0))
        found.push_back(w);
    }
    return found;
  }

  // Starts a new count of what is sent (Sent, Controls), keeping what went before for
  // what the synth holds (LevelsAtFirstNote).
  void ClearSent() {
    const auto captured = m_show.backend->Captured();
    m_sentBefore.insert(m_sentBefore.end(), captured.begin(), captured.end());
    m_show.backend->ClearCaptured();
  }

  // What a port-0 channel's synth holds at its first note, playing the loaded song from
  // its start: the volume and pan in force there over everything sent since the show
  // opened (a value the synth holds is not sent again), "v/p" (-1: none ever sent).
  std::string LevelsAtFirstNote(int channel) {
    m_player->Seek(0);
    ClearSent();
    m_player->Play();
    std::string levels;
    const bool struck = test::Eventually([&] {
      int volume = -1, pan = -1;
      auto events = m_sentBefore;
      const std::size_t played = events.size();
      const auto captured = m_show.backend->Captured();
      events.insert(events.end(), captured.begin(), captured.end());
      for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        if (event.Type() != qarn::mme::kEventShortMessage || event.port != 0 || (event.Status() & 0x0F) != channel)
          continue;
        const int kind = event.Status() & 0xF0;
        if (kind == 0xB0 && event.Data1() == 7) {
          volume = event.Data2();
        } else if (kind == 0xB0 && event.Data1() == 10) {
          pan = event.Data2();
        } else if (kind == 0x90 && event.Data2() > 0 && i >= played) {
          levels = std::to_string(volume) + "/" + std::to_string(pan);
          return true;
        }
      }
      return false;
    });
    m_player->Stop();
    EXPECT_TRUE(test::Eventually([&] { return !m_player->GetIsPlaying(); }));
    EXPECT_TRUE(struck) << "no note on channel " << channel;
    return levels;
  }
  // The click as sent: its channel's volume before its first note, the click track (a
  // vocal part by its name) sounding.
  int ClickHeard() {
    m_player->SetTrackIsMuted(kClick, false);
    const std::string levels = LevelsAtFirstNote(kClick);
    return std::stoi(levels.substr(0, levels.find('/')));
  }

  SmallShow m_show;
  QQmlEngine m_engine;
  std::unique_ptr<QQuickItem> m_view;
  QString m_settingsPath;
  std::shared_ptr<VeloraInterface> m_player;
  std::unique_ptr<MixerControllerVL> m_controller;
  std::vector<qarn::mme::VirtualMidiBackend::CapturedEvent> m_sentBefore;
};

TEST(MixerUnits, Conversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_DOUBLE_EQ(units::SliderFromVolumeByte(127), 1.0);
  EXPECT_EQ(units::SliderFromVolumeByte(0), 0.0);
  EXPECT_NEAR(units::PanFromByte(64), 0.00787, 1e-5);
  EXPECT_DOUBLE_EQ(units::PanFromByte(0), -1.0);
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"click 0 dB", units::ClickVolumeByteFromDb(0.0), 127},
      {"click -6 dB", units::ClickVolumeByteFromDb(-6.0), 89},
      {"the click slider's lower end, -15 dB", units::ClickVolumeByteFromDb(-15.0), 53},
      {"click +6 dB clamps", units::ClickVolumeByteFromDb(6.0), 127},
      {"click NaN dB", units::ClickVolumeByteFromDb(nan), 0},
      {"click +inf dB", units::ClickVolumeByteFromDb(inf), 0},
      {"track 0 dB", units::TrackVolumeByteFromDb(0.0), 127},
      {"the volume slider's lower end, -80 dB", units::TrackVolumeByteFromDb(25 * std::log(0.04076220398)), 1},
      // The fader's mark: the file as written.
      {"track -6 dB", units::TrackVolumeByteFromDb(-6.0), 90},
      {"track NaN dB", units::TrackVolumeByteFromDb(nan), 0},
      {"gain 1", units::TrackVolumeByteFromLinear(1.0), 127},
      {"gain 0", units::TrackVolumeByteFromLinear(0.0), 0},
      {"gain -1", units::TrackVolumeByteFromLinear(-1.0), 0},
      {"gain 4.5", units::TrackVolumeByteFromLinear(4.5), 127},
      {"gain NaN", units::TrackVolumeByteFromLinear(nan), 0},
      {"pan 0.0", units::PanByte(0.0), 63},
      {"pan -1", units::PanByte(-1.0), 0},
      {"pan +1", units::PanByte(1.0), 127},
      {"pan 3 clamps", units::PanByte(3.0), 127},
      {"pan -3 clamps", units::PanByte(-3.0), 0},
      {"pan NaN", units::PanByte(nan), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(MixerControllerTest, SectionsFollowTheSongsTracks) {
  struct Case {
    std::string song;
    std::vector<QString> sections;
    std::vector<std::vector<int>> tracks;
  } cases[] = {
      {"1", {"Instruments", "Vocal Parts"}, {{kPiano, kDrums}, {kMelody}}},
      {"2", {"Vocal Parts"}, {{0, 2}}},
      {"3", {"Instruments"}, {{kPiano}}},
      {"5", {}, {}},
      // Padding at the ends of a name does not make an instrument a vocal part.
      {"6", {"Instruments", "Vocal Parts"}, {{kDrums}, {kMelody}}},
      // A channel with a program change and no notes is no vocal part, whatever its name.
      {"7", {"Instruments", "Vocal Parts"}, {{10}, {0, 1, 2, 16 + 3}}},
  };
  for (const Case& c : cases) {
    Open(c.song);
    MixerModel* model = Model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), static_cast<int>(c.sections.size())) << c.song;
    for (int s = 0; s < model->rowCount(); ++s) {
      EXPECT_EQ(model->data(model->index(s), MixerModel::NameRole).toString(), c.sections[s]);
      std::vector<int> ids;
      for (int i = 0; i < Tracks(s)->count(); ++i)
        ids.push_back(Tracks(s)->item(i)->trackId);
      EXPECT_EQ(ids, c.tracks[s]) << c.song;
    }
    const QString vocalTip = "Virtual instrument representation of vocal parts";
    const int last = model->rowCount() - 1;
    if (last >= 0) {
      EXPECT_EQ(model->data(model->index(last), MixerModel::TooltipRole).toString(),
                c.sections[last] == "Vocal Parts" ? vocalTip : QString());
    }
    // The view shows one section per row, with one track row per track.
    RunDeferredDeletes();
    for (int s = 0; s < model->rowCount(); ++s) {
      QQuickItem* section = FindItem(m_view.get(), "mixerSection_" + QString::number(s));
      ASSERT_NE(section, nullptr) << c.song;
      EXPECT_EQ(section->property("title").toString(), c.sections[s]);
      EXPECT_NE(FindItem(section, "mixerTrack_" + QString::number(c.tracks[s].size() - 1)), nullptr);
    }
    EXPECT_EQ(FindItem(m_view.get(), "mixerSection_" + QString::number(model->rowCount())), nullptr);
  }
  // Shown as judged: trimmed, and only the vocal part muted.
  Open("6");
  EXPECT_EQ(Tracks(0)->item(0)->name, "Drums");
  EXPECT_FALSE(Tracks(0)->item(0)->isMuted);
  EXPECT_EQ(Tracks(1)->item(0)->name, "Melody");
  EXPECT_TRUE(Tracks(1)->item(0)->isMuted);
  // The vocal part starts muted, and a section of muted tracks shows its mute lit.
  Open("2");
  EXPECT_TRUE(Model()->section(0)->isMuted);
  EXPECT_TRUE(FindItem(m_view.get(), "sectionMuteButton")->property("checked").toBool());
}

// Tracks a converter names alike ("Port 0 Channel 1") are told apart by their channel,
// shown whole under the name, which takes two lines in a narrow column; a track without
// notes says so, and plays (unmuted) with the instruments.
TEST_F(MixerControllerTest, RowsShowTheirChannelAndATrackWithoutNotesSaysSo) {
  Open("7");
  // The channel heard: port 1 goes out on channel 16.
  const std::vector<std::pair<int, QString>> vocal = {{0, "Ch 1"}, {1, "Ch 2"}, {2, "Ch 3"}, {16 + 3, "P1 Ch 16"}};
  for (const auto& [id, channel] : vocal) {
    const int row = Row(1, id);
    ASSERT_GE(row, 0) << id;
    EXPECT_EQ(Tracks(1)->data(Tracks(1)->index(row), MixerTracksModel::ChannelRole).toString().toStdString(),
              channel.toStdString());
    EXPECT_TRUE(Tracks(1)->data(Tracks(1)->index(row), MixerTracksModel::HasNotesRole).toBool());
    EXPECT_EQ(Tracks(1)->item(row)->name, "Port 0 Channel 1");
  }
  MixerTrackItem* alto = Tracks(0)->item(Row(0, 10));
  ASSERT_NE(alto, nullptr);
  EXPECT_EQ(alto->channel, "Ch 11");
  EXPECT_FALSE(alto->hasNotes);
  EXPECT_FALSE(alto->isMuted);
  EXPECT_FALSE(Model()->section(0)->isMuted);

  // In the view as narrow as the main window's mixer pane: each row's name whole (on two
  // lines) and its channel whole under it.
  m_view->setSize({420, 600});
  RunDeferredDeletes();
  QCoreApplication::processEvents();
  QQuickItem* vocals = FindItem(m_view.get(), "mixerSection_1");
  ASSERT_NE(vocals, nullptr);
  for (int row = 0; row < 4; ++row) {
    QQuickItem* track = FindItem(vocals, "mixerTrack_" + QString::number(row));
    ASSERT_NE(track, nullptr) << row;
    QQuickItem* channel = FindItem(track, "channelText");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->property("text").toString().toStdString(),
              vocal[static_cast<std::size_t>(row)].second.toStdString());
    EXPECT_TRUE(channel->isVisible());
    EXPECT_FALSE(channel->property("truncated").toBool()) << channel->width();
    EXPECT_EQ(channel->property("lineCount").toInt(), 1) << channel->width();
    QQuickItem* name = FindItem(track, "nameText");
    EXPECT_FALSE(name->property("truncated").toBool()) << name->width();
    EXPECT_EQ(name->property("lineCount").toInt(), 2) << name->width();
  }
  QQuickItem* instruments = FindItem(m_view.get(), "mixerSection_0");
  QQuickItem* noNotes = FindItem(FindItem(instruments, "mixerTrack_0"), "channelText");
  ASSERT_NE(noNotes, nullptr);
  EXPECT_EQ(noNotes->property("text").toString(), QStringLiteral("Ch 11, no\u00a0notes"));
  EXPECT_FALSE(noNotes->property("truncated").toBool()) << noNotes->width();
  // A channel line that wraps ("no notes" on a line of its own) stays inside its row,
  // and rows do not overlap: what follows is drawn below it, not over it. Rows are
  // placed as a window draws them.
  QQuickWindow window;
  window.resize(420, 600);
  m_view->setParentItem(window.contentItem());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto top = [&](QQuickItem* section, int row) {
    QQuickItem* track = FindItem(section, "mixerTrack_" + QString::number(row));
    return track != nullptr ? track->mapToItem(section, QPointF(0, 0)).y() : -1.0;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return top(vocals, 1) > top(vocals, 0) + 20; }));
  for (QQuickItem* section : {instruments, vocals}) {
    for (int row = 0; FindItem(section, "mixerTrack_" + QString::number(row)) != nullptr; ++row) {
      QQuickItem* track = FindItem(section, "mixerTrack_" + QString::number(row));
      QQuickItem* channel = FindItem(track, "channelText");
      ASSERT_NE(channel, nullptr);
      const qreal bottom = channel->mapToItem(section, QPointF(0, channel->property("contentHeight").toReal())).y();
      EXPECT_LE(bottom, top(section, row) + track->height() + 0.5)
          << section->objectName().toStdString() << " row " << row << ": '"
          << channel->property("text").toString().toStdString() << "' in " << channel->property("lineCount").toInt()
          << " lines";
      if (FindItem(section, "mixerTrack_" + QString::number(row + 1)) != nullptr) {
        EXPECT_LE(top(section, row) + track->height(), top(section, row + 1) + 0.5);
      }
    }
  }
  m_view->setParentItem(nullptr);
}

// The visible tips under `root` (they hang off the items: the rows' QObject parents are
// not the view).
std::vector<QObject*> ShownTips(QQuickItem* root) {
  std::vector<QObject*> tips;
  for (QObject* o : root->children()) {
    if (o->inherits("QQuickToolTip") && o->property("visible").toBool())
      tips.push_back(o);
  }
  for (QQuickItem* child : root->childItems()) {
    for (QObject* tip : ShownTips(child))
      tips.push_back(tip);
  }
  return tips;
}

// The demo's names, and the names a DAW gives ("Strings", "Audio"), in a view as narrow
// as the main window's mixer pane: every name whole on one line with its channel under
// it, every cell of a row inside its section, and the tips of the bottom row, nearest
// the window's edges, wholly inside the window.
TEST_F(MixerControllerTest, InAPaneAsNarrowAsTheMainWindowsNamesShowWholeAndTipsStayInsideTheWindow) {
  Open("8");
  QQuickWindow window;
  window.resize(420, 600);
  m_view->setSize({420, 600});
  m_view->setParentItem(window.contentItem());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  RunDeferredDeletes();
  QQuickItem* instruments = FindItem(m_view.get(), "mixerSection_0");
  QQuickItem* vocals = FindItem(m_view.get(), "mixerSection_1");
  ASSERT_NE(instruments, nullptr);
  ASSERT_NE(vocals, nullptr);
  auto row = [](QQuickItem* section, int i) { return FindItem(section, "mixerTrack_" + QString::number(i)); };
  auto rows = [&] {
    int n = 0;
    for (QQuickItem* section : {instruments, vocals}) {
      for (int i = 0; row(section, i) != nullptr; ++i)
        ++n;
    }
    return n;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 6 && row(instruments, 1)->y() > row(instruments, 0)->y() + 20; }));
  QStringList names;
  for (QQuickItem* section : {instruments, vocals}) {
    // The section's inner edge: where its header row ends.
    QQuickItem* headerRow = FindItem(section, "stateHeader")->parentItem();
    const double inner = headerRow->mapRectToScene(headerRow->boundingRect()).right();
    for (int i = 0; row(section, i) != nullptr; ++i) {
      QQuickItem* track = row(section, i);
      QQuickItem* name = FindItem(track, "nameText");
      const std::string shown = name->property("text").toString().toStdString();
      names << name->property("text").toString();
      EXPECT_FALSE(name->property("truncated").toBool()) << shown << " is cut in a column " << name->width() << " wide";
      EXPECT_EQ(name->property("lineCount").toInt(), 1) << shown << " in a column " << name->width() << " wide";
      QQuickItem* channel = FindItem(track, "channelText");
      EXPECT_FALSE(channel->property("truncated").toBool()) << shown;
      EXPECT_EQ(channel->property("lineCount").toInt(), 1) << shown;
      for (const char* cell : {"stateCell", "nameCell", "instrumentBox", "panDial", "volumeSlider"}) {
        QQuickItem* item = FindItem(track, cell);
        EXPECT_LE(item->mapRectToScene(item->boundingRect()).right(), inner + 0.5)
            << shown << "'s " << cell << " runs past the section's edge at " << inner;
      }
      if (row(section, i + 1) != nullptr)
        EXPECT_LE(track->y() + track->height(), row(section, i + 1)->y() + 0.5) << shown;
    }
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{"Audio", "Bass", "Drums", "Melody", "Piano", "Strings"}));

  // The bottom row's tips, each shown alone.
  QQuickItem* bottom = nullptr;
  for (int i = 0; row(vocals, i) != nullptr; ++i)
    bottom = row(vocals, i);
  ASSERT_NE(bottom, nullptr);
  // A cut instrument shows whole in its tip; here the pane is too narrow for it. So does
  // a name too long for two lines, in a tip nearly as wide as the window.
  const bool instrumentCut =
      FindItem(bottom, "instrumentBox")->property("mainLabel").value<QQuickItem*>()->property("truncated").toBool();
  EXPECT_TRUE(instrumentCut);
  bottom->setProperty("name", "A track name far too long for two lines of the name column, as a converter gives it");
  ASSERT_TRUE(QTest::qWaitFor([&] { return FindItem(bottom, "nameText")->property("truncated").toBool(); }));
  const QRectF inside(0, 0, window.width(), window.height());
  for (const char* control : {"muteButton", "soloButton", "nameText", "instrumentBox", "volumeSlider"}) {
    SCOPED_TRACE(control);
    QQuickItem* item = FindItem(bottom, control);
    ASSERT_NE(item, nullptr);
    if (QByteArray(control) == "instrumentBox" && !instrumentCut)
      continue;
    QTest::mouseMove(&window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // The fader shows its value while it has the focus too (hover is not on offscreen).
    const bool fader = QByteArray(control) == "volumeSlider";
    if (fader)
      item->forceActiveFocus();
    std::vector<QObject*> tips;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tips = ShownTips(m_view.get())).size() == 1; }))
        << ShownTips(m_view.get()).size() << " tips shown";
    auto* background = tips.front()->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    const QRectF tip = background->mapRectToScene(background->boundingRect());
    const std::string text = tips.front()->property("text").toString().toStdString();
    EXPECT_TRUE(inside.contains(tip)) << "\"" << text << "\" at " << tip.x() << "," << tip.y() << " " << tip.width()
                                      << "x" << tip.height() << " in a window " << window.width() << "x"
                                      << window.height();
    // Whole: its text inside it, none cut.
    auto* label = tips.front()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr);
    const QRectF drawn = label->mapRectToScene(
        QRectF(0, 0, label->property("contentWidth").toReal(), label->property("contentHeight").toReal()));
    EXPECT_TRUE(tip.contains(drawn)) << "\"" << text << "\" drawn at " << drawn.x() << "," << drawn.y() << " "
                                     << drawn.width() << "x" << drawn.height() << " in a tip at " << tip.x() << ","
                                     << tip.y() << " " << tip.width() << "x" << tip.height();
    EXPECT_FALSE(label->property("truncated").toBool()) << text;
    QTest::mouseMove(&window, QPoint(window.width() - 1, 1));
    if (fader)
      item->setFocus(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownTips(m_view.get()).empty(); }));
  }
  m_view->setParentItem(nullptr);
}

TEST_F(MixerControllerTest, TheDrumTrackOffersTheKitsAndTheOthersThePrograms) {
  Open("1");
  MixerTracksModel* instruments = Tracks(0);
  auto list = [&](int trackId) {
    return qobject_cast<StringValueListModel*>(
        instruments->data(instruments->index(Row(0, trackId)), MixerTracksModel::InstrumentModelRole)
            .value<QObject*>());
  };
  ASSERT_NE(list(kDrums), nullptr);
  EXPECT_EQ(list(kDrums)->rowCount(), 11);
  EXPECT_EQ(list(kDrums), m_controller->drumKitList());
  EXPECT_EQ(list(kPiano)->rowCount(), 128);
  EXPECT_EQ(list(kPiano)->data(list(kPiano)->index(0), StringValueListModel::DisplayNameRole).toString(), "Accordion");

  SetTrack(0, kPiano, MixerTracksModel::InstrumentRole, 127);  // "Gunshot"
  SetTrack(0, kDrums, MixerTracksModel::InstrumentRole, 56);   // "SFX Kit"
  EXPECT_EQ(Controls(kPiano, -1), (std::vector<Wire>{{0xC0, 127, 0}}));
  EXPECT_EQ(Controls(kDrums, -1), (std::vector<Wire>{{0xC0, 56, 0}}));
  EXPECT_EQ(m_player->GetTrackProgramId(kDrums), 56);
}

TEST_F(MixerControllerTest, ValuesReadBackAndWritesReachTheWire) {
  m_player = m_show.Open();
  m_player->SetTrackVolume(kPiano, 127);
  m_player->SetTrackPan(kPiano, 64);
  m_player->SetTrackVolume(kDrums, 0);
  Open("1");
  MixerTracksModel* tracks = Tracks(0);
  const QModelIndex piano = tracks->index(Row(0, kPiano));
  EXPECT_FLOAT_EQ(tracks->data(piano, MixerTracksModel::VolumeScaledDbRole).toFloat(), 1.0f);
  EXPECT_NEAR(tracks->data(piano, MixerTracksModel::PanRole).toFloat(), 0.00787f, 1e-5);
  EXPECT_EQ(tracks->data(tracks->index(Row(0, kDrums)), MixerTracksModel::VolumeScaledDbRole).toFloat(), 0.0f);

  QSignalSpy changed(tracks, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::PanRole, 0.0));
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::VolumeScaledDbRole, 0.04076220398));
  EXPECT_EQ(changed.count(), 2);
  // Held in the song for Play, where they hold over the file's own levels: the file
  // sets none, so the piano plays from a synth's 100, at volume 1 of the 90 that plays
  // it as written (100·1/90), panned to 63.
  EXPECT_EQ(LevelsAtFirstNote(kPiano), "1/63");
  // A write the model does not take changes nothing.
  EXPECT_FALSE(tracks->setData(piano, QVariant::fromValue<QObject*>(nullptr), MixerTracksModel::InstrumentModelRole));
  EXPECT_FALSE(tracks->setData(tracks->index(5), true, MixerTracksModel::IsMutedRole));
  EXPECT_FALSE(tracks->setData(piano, true, Qt::DisplayRole));
  EXPECT_EQ(changed.count(), 2);
}

// Every volume the settings file can hold (0 to 255) shown on the fader and let go
// there: the fader stops where it was, stores what it showed, and a rebuild (a song
// change, a restart) shows it there again. Bytes the fader can set (1 to 127) are
// stored back as they were; the slider's ends show the rest (0 and 1 at its lower end,
// above 127 at its top), and let go there store the end's byte.
TEST_F(MixerControllerTest, EveryStoredVolumeReadsBackWhereTheFaderWasLetGo) {
  Open("1");
  // The fader's value: the slider keeps it between its ends.
  const auto onFader = [](float s) { return std::clamp(static_cast<double>(s), 0.04076220398, 1.0); };
  const auto reading = [](double s) { return QString::number(25 * std::log(s), 'f', 3).toStdString(); };
  for (int stored = 0; stored <= 255; ++stored) {
    m_player->SetTrackVolume(kPiano, static_cast<unsigned char>(stored));
    const double shown = onFader(m_controller->makeTrackItem(kPiano, "Piano")->volumeScaledDb);
    ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::VolumeScaledDbRole, shown));
    const int set = m_player->GetTrackVolume(kPiano);
    const double stopped = onFader(Tracks(0)->item(Row(0, kPiano))->volumeScaledDb);
    const double again = onFader(m_controller->makeTrackItem(kPiano, "Piano")->volumeScaledDb);
    EXPECT_EQ(set, std::clamp(stored, 1, 127)) << "volume " << stored << " shown at " << reading(shown) << " dB";
    EXPECT_EQ(reading(stopped), reading(shown)) << "volume " << stored << " let go, stored as " << set;
    EXPECT_EQ(reading(again), reading(shown)) << "volume " << stored << " read again, stored as " << set;
  }
}

TEST_F(MixerControllerTest, SoloMutesEveryOtherTrackAcrossSectionsUntilTheLastSoloEnds) {
  Open("1");
  const int vocal = 1;
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::IsSoloRole, true));
  EXPECT_TRUE(m_player->GetTrackIsSoloed(kPiano));
  EXPECT_FALSE(Model()->section(0)->isSolo);  // the drums are not soloed
  ASSERT_TRUE(SetTrack(0, kDrums, MixerTracksModel::IsSoloRole, true));
  EXPECT_TRUE(Model()->section(0)->isSolo);
  EXPECT_FALSE(Model()->section(vocal)->isSolo);

  // Section solo skips the tracks that already have the state.
  QSignalSpy instrumentRows(Tracks(0), &QAbstractItemModel::dataChanged);
  QSignalSpy vocalRows(Tracks(vocal), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(Model()->setData(Model()->index(0), true, MixerModel::IsSoloRole));
  EXPECT_EQ(instrumentRows.count(), 0);
  ASSERT_TRUE(Model()->setData(Model()->index(vocal), true, MixerModel::IsSoloRole));
  EXPECT_EQ(vocalRows.count(), 1);
  EXPECT_TRUE(m_player->GetTrackIsSoloed(kMelody));

  // Section mute writes every track, also those already muted.
  QSignalSpy vocalMuted(Tracks(vocal), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(Model()->setData(Model()->index(vocal), true, MixerModel::IsMutedRole));
  EXPECT_EQ(vocalMuted.count(), 1);
  EXPECT_TRUE(m_player->GetTrackIsMuted(kMelody));

  // Unsoloing all: no track is muted by a solo any more, so the piano sounds again.
  ASSERT_TRUE(Model()->setData(Model()->index(0), false, MixerModel::IsSoloRole));
  ASSERT_TRUE(Model()->setData(Model()->index(vocal), false, MixerModel::IsSoloRole));
  for (int id : {kMelody, kPiano, kDrums})
    EXPECT_FALSE(m_player->GetTrackIsSoloed(static_cast<unsigned short>(id))) << id;
}

TEST_F(MixerControllerTest, MutingEveryTrackOfASectionLightsItsMuteAndUnmutingOneClearsIt) {
  Open("1");
  QSignalSpy sections(Model(), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::IsMutedRole, true));
  EXPECT_FALSE(Model()->section(0)->isMuted);
  ASSERT_TRUE(SetTrack(0, kDrums, MixerTracksModel::IsMutedRole, true));
  EXPECT_TRUE(Model()->section(0)->isMuted);
  EXPECT_TRUE(m_player->GetTrackIsMuted(kDrums));
  RunDeferredDeletes();
  EXPECT_TRUE(FindItem(FindItem(m_view.get(), "mixerSection_0"), "sectionMuteButton")->property("checked").toBool());
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::IsMutedRole, false));
  EXPECT_FALSE(Model()->section(0)->isMuted);
  EXPECT_EQ(sections.count(), 3);
}

TEST_F(MixerControllerTest, ASectionRequestBeyondTheSectionsIsAnErrorAndChangesNothing) {
  Open("3");
  QSignalSpy errors(m_controller.get(), &QmlController::error);
  QMetaObject::invokeMethod(Model(), "muteSectionRequested", Q_ARG(int, 1), Q_ARG(bool, true));
  QMetaObject::invokeMethod(Model(), "soloSectionRequested", Q_ARG(int, 5), Q_ARG(bool, true));
  ASSERT_EQ(errors.count(), 2);
  EXPECT_EQ(errors[0][0].value<std::string>(), "A section mute request was issued for a section that does not exist.");
  EXPECT_EQ(errors[0][1].value<std::string>(), "Error Muting Section");
  EXPECT_EQ(errors[1][1].value<std::string>(), "Error Soloing Section");
  EXPECT_FALSE(m_player->GetTrackIsMuted(kPiano));
  EXPECT_FALSE(m_player->GetTrackIsSoloed(kPiano));
}

// A level that is no number is not read as silence: the click keeps its default level.
TEST_F(MixerControllerTest, TheClickVolumeFromASettingsFileIsClampedToADataByte) {
  struct Case {
    std::string stored;
    int byte;
    double slider;  // what the click slider shows, at least its lower end
  } cases[] = {
      {"4.5", 127, 1.0}, {"-1", 0, 0.0}, {"nan", 127, 1.0}, {"abc", 127, 1.0}, {"1.0", 127, 1.0}, {"0.0", 0, 0.0},
  };
  const double lowerEnd = std::exp(-15.0 / 25.0);
  for (const Case& c : cases) {
    Open("4", Settings("[General]\nclickVolumeLinear=" + c.stored + "\n"));
    EXPECT_EQ(ClickHeard(), c.byte) << c.stored;
    EXPECT_DOUBLE_EQ(m_view->property("clickVolumeControlValueScaledDb").toDouble(), std::max(c.slider, lowerEnd))
        << c.stored;
  }
}

TEST_F(MixerControllerTest, TheClickSliderSetsTheVolumeAndStoresIt) {
  auto settings = Settings();
  Open("4", settings);
  ClearSent();
  QSignalSpy clicks(m_view.get(), SIGNAL(clickVolumeSet(double)));
  QQuickItem* slider = FindItem(m_view.get(), "clickSlider");
  ASSERT_NE(slider, nullptr);
  slider->setProperty("value", std::exp(-15.0 / 25.0));
  QMetaObject::invokeMethod(slider, "moved");
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_NEAR(clicks[0][0].toDouble(), -15.0, 1e-9);
  EXPECT_EQ(ClickHeard(), 53);
  // Saved off the window's thread.
  ASSERT_TRUE(settings->waitForSaves(std::chrono::seconds(30)));
  QSettings stored(m_settingsPath, QSettings::IniFormat);
  EXPECT_NEAR(stored.value("clickVolumeLinear").toDouble(), std::pow(10.0, -15.0 / 20.0), 1e-9);

  // A reset rebuilds the mixer and keeps the click volume.
  MixerModel* before = Model();
  QPointer<MixerModel> old = before;
  const float defaultVolume = Tracks(0)->item(Row(0, kPiano))->volumeScaledDb;
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::VolumeScaledDbRole, 0.1));
  ClearSent();
  QMetaObject::invokeMethod(m_view.get(), "resetMixerClicked");
  ASSERT_NE(Model(), before);
  // The old model lives until the view has its successor and the loop turns.
  EXPECT_FALSE(old.isNull());
  RunDeferredDeletes();
  EXPECT_TRUE(old.isNull());
  EXPECT_FLOAT_EQ(Tracks(0)->item(Row(0, kPiano))->volumeScaledDb, defaultVolume);
  EXPECT_EQ(ClickHeard(), 53);
  EXPECT_NEAR(stored.value("clickVolumeLinear").toDouble(), std::pow(10.0, -15.0 / 20.0), 1e-9);
}

TEST_F(MixerControllerTest, AClickVolumeThatCannotBeSavedIsStillAppliedAndSaysSo) {
  // The settings file's folder is a plain file, so the store cannot be written.
  std::ofstream((m_show.Folder() / "blocked").string()) << "x";
  m_settingsPath = QString::fromStdString((m_show.Folder() / "blocked" / "general_settings.qarn").string());
  const auto settings = Settings();
  Open("4", settings);
  ClearSent();
  QMetaObject::invokeMethod(m_view.get(), "clickVolumeSet", Q_ARG(double, 0.0));
  EXPECT_EQ(ClickHeard(), 127);
  // The saver says why (on the status line), and keeps the change to save.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (settings->pendingSaveProblem().empty() && std::chrono::steady_clock::now() < deadline)
    settings->waitForSaves(std::chrono::milliseconds(10));
  EXPECT_TRUE(settings->pendingSaveProblem().starts_with("The general settings cannot be saved: cannot save "))
      << settings->pendingSaveProblem();
  EXPECT_TRUE(settings->savesPending());
}

// Editing comes back when another copy of the program ends: the click level it saved in
// the general settings (read again by the caller) plays and shows from then on.
TEST_F(MixerControllerTest, AReloadPlaysAndShowsTheClickLevelAnotherCopySaved) {
  auto settings = Settings("[General]\nclickVolumeLinear=1.0\n");
  Open("4", settings);
  {
    AppSettings other(std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat));
    other.load();
    other.setClickVolumeLinear(std::pow(10.0, -15.0 / 20.0));
    ASSERT_TRUE(other.save());
  }
  ClearSent();
  settings->load();
  m_controller->reloadSettings();
  EXPECT_EQ(ClickHeard(), 53);
  EXPECT_NEAR(m_view->property("clickVolumeControlValueScaledDb").toDouble(), units::SliderFromDb(-15.0), 1e-9);
}

TEST_F(MixerControllerTest, TheTempoSliderEmitsOnlyOnChange) {
  Open("1");
  m_view->setProperty("showTempoScale", true);
  QSignalSpy tempo(m_view.get(), SIGNAL(tempoScaleSet(double)));
  QQuickItem* slider = FindItem(m_view.get(), "tempoSlider");
  ASSERT_NE(slider, nullptr);
  for (double value : {1.0, 1.0, 2.0, 2.0, 1.0}) {
    slider->setProperty("value", value);
    QMetaObject::invokeMethod(slider, "moved");
  }
  ASSERT_EQ(tempo.count(), 3);
  EXPECT_EQ(tempo[0][0].toDouble(), 1.0);
  EXPECT_EQ(tempo[2][0].toDouble(), 1.0);
}

TEST_F(MixerControllerTest, TheInstrumentBoxSelectsTheTrackProgramAndSendsNothingWhileLoading) {
  m_player = m_show.Open();
  m_player->SetTrackProgramId(kPiano, 200);  // in neither list
  m_player->SetTrackProgramId(kDrums, 56);   // "SFX Kit", the ninth kit
  Open("1");
  RunDeferredDeletes();
  QQuickItem* section = FindItem(m_view.get(), "mixerSection_0");
  ASSERT_NE(section, nullptr);
  auto box = [&](int row) {
    return FindItem(FindItem(section, "mixerTrack_" + QString::number(row)), "instrumentBox");
  };
  EXPECT_EQ(box(Row(0, kPiano))->property("currentIndex").toInt(), -1);
  EXPECT_EQ(box(Row(0, kDrums))->property("currentIndex").toInt(), 8);
  EXPECT_TRUE(Controls(kPiano, -1).empty());
  EXPECT_TRUE(Controls(kDrums, -1).empty());
  // A choice in the box reaches the track.
  box(Row(0, kDrums))->setProperty("currentIndex", 0);  // "808/909 Drums"
  EXPECT_EQ(Controls(kDrums, -1), (std::vector<Wire>{{0xC0, 25, 0}}));
}

// The rows make their tips at the first hover; hovering still shows them, with the
// texts of the row and section buttons and of a name too long for its column.
TEST_F(MixerControllerTest, HoveringAButtonOrALongNameShowsItsTip) {
  m_player = m_show.Open();
  Open("1");
  RunDeferredDeletes();
  QQuickWindow window;
  window.resize(700, 600);
  m_view->setParentItem(window.contentItem());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QQuickItem* section = FindItem(m_view.get(), "mixerSection_0");
  ASSERT_NE(section, nullptr);
  QQuickItem* track = FindItem(section, "mixerTrack_0");
  ASSERT_NE(track, nullptr);
  // The tips hang off the items (the rows' QObject parents are not the view).
  std::function<void(QQuickItem*, QStringList&)> collect = [&](QQuickItem* item, QStringList& texts) {
    for (QObject* o : item->children()) {
      if (o->inherits("QQuickToolTip") && o->property("visible").toBool())
        texts << o->property("text").toString();
    }
    for (QQuickItem* child : item->childItems())
      collect(child, texts);
  };
  auto shownTips = [&] {
    QStringList texts;
    collect(m_view.get(), texts);
    return texts;
  };
  // The tips wait for their delay on the event loop.
  auto shows = [&](const QStringList& texts) {
    return test::Eventually([&] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return shownTips() == texts;
    });
  };
  auto hover = [&](QQuickItem* item) {
    QTest::mouseMove(&window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };
  EXPECT_TRUE(shownTips().isEmpty());
  hover(FindItem(track, "soloButton"));
  EXPECT_TRUE(shows({"Solo Track"})) << shownTips().join(", ").toStdString();
  hover(FindItem(section, "sectionMuteButton"));
  EXPECT_TRUE(shows({"Mute entire group"})) << shownTips().join(", ").toStdString();
  // A name cut short by its column shows whole in the tip.
  const QString longName = "A track name far too long for the name column of the mixer";
  track->setProperty("name", longName);
  QQuickItem* name = nullptr;
  for (QQuickItem* child : track->findChildren<QQuickItem*>()) {
    if (child->inherits("QQuickText") && child->property("text").toString() == longName)
      name = child;
  }
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->property("truncated").toBool());
  hover(name);
  EXPECT_TRUE(shows({longName})) << shownTips().join(", ").toStdString();
  m_view->setParentItem(nullptr);
}

TEST_F(MixerControllerTest, BothModelsPassTheModelTester) {
  Open("1");
  QAbstractItemModelTester sections(Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester tracks(Tracks(0), QAbstractItemModelTester::FailureReportingMode::Fatal);
  SetTrack(0, kPiano, MixerTracksModel::IsMutedRole, true);
  Model()->setData(Model()->index(1), true, MixerModel::IsSoloRole);
  EXPECT_EQ(Model()->data(Model()->index(7), MixerModel::NameRole), QVariant());
}

// The reset rebuilds the model: the view names the new one before the old one goes,
// and the old one goes only when the event loop runs, after the delegates that still
// hold it have let go.
TEST_F(MixerControllerTest, ARebuiltModelReplacesTheOldOneInTheViewBeforeTheOldOneGoes) {
  Open("1");
  QPointer<MixerModel> old = Model();
  ASSERT_FALSE(old.isNull());
  QObject* shownAsOldWent = old.data();
  QObject::connect(old.data(), &QObject::destroyed,
                   [&] { shownAsOldWent = m_view->property("mixerModel").value<QObject*>(); });
  ASSERT_TRUE(QMetaObject::invokeMethod(m_view.get(), "resetMixerClicked"));
  ASSERT_NE(Model(), nullptr);
  EXPECT_NE(Model(), old.data());
  EXPECT_EQ(m_controller->mixerModel(), Model());
  EXPECT_FALSE(old.isNull());
  RunDeferredDeletes();
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(shownAsOldWent, Model());
}

// A reset keeps the tracks, so the view keeps its section and track rows and shows the
// reset values in them; the box selects the reset program without sending a choice.
TEST_F(MixerControllerTest, AResetKeepsTheRowsAndShowsTheResetValues) {
  Open("1");
  RunDeferredDeletes();
  QPointer<QQuickItem> section = FindItem(m_view.get(), "mixerSection_0");
  ASSERT_FALSE(section.isNull());
  QPointer<QQuickItem> piano = FindItem(section, "mixerTrack_" + QString::number(Row(0, kPiano)));
  ASSERT_FALSE(piano.isNull());
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::IsMutedRole, true));
  ASSERT_TRUE(SetTrack(0, kDrums, MixerTracksModel::IsMutedRole, true));
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::PanRole, 1.0));
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::InstrumentRole, 127));  // "Gunshot"
  QQuickItem* box = FindItem(piano, "instrumentBox");
  ASSERT_EQ(m_player->GetTrackProgramId(kPiano), 127);
  EXPECT_EQ(box->property("currentValue").toInt(), 127);
  RunDeferredDeletes();
  ASSERT_TRUE(piano->property("isMuted").toBool());
  ASSERT_TRUE(FindItem(section, "sectionMuteButton")->property("checked").toBool());

  QSignalSpy programs(Tracks(0), &MixerTracksModel::instrumentTrackRequested);
  ASSERT_TRUE(QMetaObject::invokeMethod(m_view.get(), "resetMixerClicked"));
  RunDeferredDeletes();
  EXPECT_FALSE(section.isNull());
  EXPECT_FALSE(piano.isNull());
  EXPECT_EQ(FindItem(m_view.get(), "mixerSection_0"), section.data());
  EXPECT_EQ(programs.count(), 0);
  if (piano.isNull() || section.isNull())
    return;
  EXPECT_FALSE(m_player->GetTrackIsMuted(kPiano));
  EXPECT_FALSE(piano->property("isMuted").toBool());
  EXPECT_FALSE(FindItem(section, "sectionMuteButton")->property("checked").toBool());
  EXPECT_FLOAT_EQ(piano->property("pan").toFloat(),
                  Tracks(0)->data(Tracks(0)->index(Row(0, kPiano)), MixerTracksModel::PanRole).toFloat());
  EXPECT_NE(piano->property("pan").toFloat(), 1.0f);
  EXPECT_NE(m_player->GetTrackProgramId(kPiano), 127);
  EXPECT_EQ(box->property("currentValue").toInt(), m_player->GetTrackProgramId(kPiano));
  // The rows still carry changes to the wire after the reset: the pan and the fader as
  // the piano plays (from a synth's 100: its file sets none), ...
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::PanRole, 0.0));
  ASSERT_TRUE(SetTrack(0, kPiano, MixerTracksModel::VolumeScaledDbRole, units::SliderFromVolumeByte(45)));
  EXPECT_EQ(LevelsAtFirstNote(kPiano), "50/63");
  // ... the row's mute silences the piano, and the kept section's group mute every track
  // of the section, and lights.
  QMetaObject::invokeMethod(piano.data(), "muteClicked");
  QMetaObject::invokeMethod(section.data(), "muteClicked");
  EXPECT_TRUE(FindItem(section, "sectionMuteButton")->property("checked").toBool());
  EXPECT_TRUE(SetTrack(1, kMelody, MixerTracksModel::IsMutedRole, false));
  LevelsAtFirstNote(kMelody);  // notes of one instant go out together
  const auto played = m_show.backend->Captured();
  for (const int muted : {kPiano, kDrums}) {
    EXPECT_TRUE(std::none_of(played.begin(), played.end(),
                             [&](const auto& e) {
                               return e.Type() == qarn::mme::kEventShortMessage && e.port == 0 &&
                                      e.Status() == (0x90 | muted) && e.Data2() > 0;
                             }))
        << "track " << muted << " sounds muted";
  }
}

// One copy of the program on the small show: its engine, and its mixer in a view of
// its own.
struct MixerCopy {
  std::shared_ptr<VeloraInterface> player;
  std::unique_ptr<QQuickItem> view;
  std::unique_ptr<MixerControllerVL> controller;

  MixerModel* Model() const { return controller->mixerModel(); }
  // Solo as the user clicks it in the track's row.
  bool Solo(int trackId, bool soloed) const {
    for (int s = 0; s < Model()->count(); ++s) {
      MixerTracksModel* tracks = Model()->section(s)->tracksModel;
      for (int i = 0; i < tracks->count(); ++i) {
        if (tracks->item(i)->trackId == trackId)
          return tracks->setData(tracks->index(i), soloed, MixerTracksModel::IsSoloRole);
      }
    }
    return false;
  }
  bool ShowsSoloed(int trackId) const {
    for (int s = 0; s < Model()->count(); ++s) {
      MixerTracksModel* tracks = Model()->section(s)->tracksModel;
      for (int i = 0; i < tracks->count(); ++i) {
        if (tracks->item(i)->trackId == trackId)
          return tracks->item(i)->isSolo;
      }
    }
    return false;
  }
};

class TwoCopiesMixerTest : public MixerControllerTest {
 protected:
  // The copy on the test's MIDI system, or another copy on a MIDI system of its own, as a
  // second process has.
  std::unique_ptr<MixerCopy> Start(bool another = false) {
    auto copy = std::make_unique<MixerCopy>();
    if (another) {
      MidiPlayerDevices devices;
      devices.backend = &m_otherBackend;
      copy->player = std::make_shared<VeloraInterface>(m_show.ShowPath(), m_show.SettingsPath(), devices);
    } else {
      copy->player = m_show.Open();
    }
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MixerView.qml")));
    copy->view.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(copy->view, nullptr) << component.errorString().toStdString();
    copy->controller = std::make_unique<MixerControllerVL>(copy->view.get(), &m_engine, copy->player, Settings());
    return copy;
  }
  // The copy ends: its mixer saves what it changed over the file as it is now.
  static void End(std::unique_ptr<MixerCopy>& copy) {
    copy->controller.reset();
    copy->view.reset();
    RunDeferredDeletes();
    copy.reset();
  }
  // What the next start plays of song 1, with the mix the settings file holds.
  std::set<int> SoundingInANewRun() const { return devices_test::TracksSounding(m_show.ShowPath(), "1"); }

  qarn::mme::VirtualMidiBackend m_otherBackend;
};

// Two copies of the program on one show, each soloing through its own mixer: when both
// have ended, the tracks soloed in the file sound and only those, whichever copy ended
// first; a solo taken away in one copy while the other adds its own leaves the other's
// solo silencing the rest. (Melody, a vocal part, stays muted throughout.)
TEST_F(TwoCopiesMixerTest, TheSoloedTracksOfBothCopiesSoundWhicheverEndsFirst) {
  struct Case {
    const char* name;
    std::vector<int> soloedBefore;  // in the file both copies read
    std::pair<int, bool> first, second;
    bool firstEndsFirst;
    std::set<int> sounding;
  };
  const Case cases[] = {
      {"each solos a track, the second ends first", {}, {kPiano, true}, {kDrums, true}, false, {kPiano, kDrums}},
      {"each solos a track, the first ends first", {}, {kPiano, true}, {kDrums, true}, true, {kPiano, kDrums}},
      {"one solos, the other un-solos, the second ends first",
       {kPiano},
       {kDrums, true},
       {kPiano, false},
       false,
       {kDrums}},
      {"one solos, the other un-solos, the first ends first",
       {kPiano},
       {kDrums, true},
       {kPiano, false},
       true,
       {kDrums}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(std::filesystem::path(m_show.ShowPath()) / "mixersettings");
    {
      auto before = Start();
      for (const int track : c.soloedBefore)
        ASSERT_TRUE(before->Solo(track, true));
      End(before);
    }
    auto first = Start();
    auto second = Start(true);
    ASSERT_TRUE(first->Solo(c.first.first, c.first.second));
    ASSERT_TRUE(second->Solo(c.second.first, c.second.second));
    End(c.firstEndsFirst ? first : second);
    End(c.firstEndsFirst ? second : first);
    EXPECT_EQ(SoundingInANewRun(), c.sounding);
  }
}

// Editing comes back to a copy when the other ends: it takes the other's solo beside its
// own, shows both, and its player plays both soloed tracks from then on.
TEST_F(TwoCopiesMixerTest, ACopyTakingTheOthersSoloPlaysBothSoloedTracks) {
  auto first = Start();
  auto second = Start(true);
  ASSERT_TRUE(first->Solo(kPiano, true));
  ASSERT_TRUE(second->Solo(kDrums, true));
  End(second);
  // One process holds one position publisher, which the last player made owns and
  // takes with it: the first copy gets its own back, as its own process has it.
  gui::SetGuiUpdate(std::make_unique<gui::MidiAppGuiUpdate>(first->player->GetVeloraMidiPlayer()));
  first->controller->reloadSettings();
  EXPECT_TRUE(first->ShowsSoloed(kPiano));
  EXPECT_TRUE(first->ShowsSoloed(kDrums));

  // What the player plays now, in real time: both soloed tracks, and not the melody.
  ClearSent();
  first->player->Play();
  const auto strikes = [&] {
    std::map<int, int> count;
    for (const auto& event : m_show.backend->Captured()) {
      if (event.Type() == qarn::mme::kEventShortMessage && (event.Status() & 0xF0) == 0x90 && event.Data2() > 0)
        ++count[event.Status() & 0x0F];
    }
    return count;
  };
  const bool bothSounded = test::Eventually([&] {
    const auto count = strikes();
    return count.contains(kPiano) && count.at(kPiano) >= 2 && count.contains(kDrums) && count.at(kDrums) >= 2;
  });
  first->player->Stop();
  EXPECT_TRUE(bothSounded) << "piano " << strikes()[kPiano] << ", drums " << strikes()[kDrums] << " notes";
  EXPECT_FALSE(strikes().contains(kMelody));
  End(first);
  EXPECT_EQ(SoundingInANewRun(), (std::set<int>{kPiano, kDrums}));
}

TEST_F(MixerControllerTest, AnInterfaceOfAnotherKindLeavesTheControllerInert) {
  MixerControllerVL controller(m_view.get(), &m_engine, nullptr, Settings());
  EXPECT_EQ(controller.mixerModel(), nullptr);
  EXPECT_EQ(m_view->property("mixerModel").value<QObject*>(), nullptr);
}

}  // namespace
}  // namespace qarn::qt
