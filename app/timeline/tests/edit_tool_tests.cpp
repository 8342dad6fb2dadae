// The bar list and the event edit tools over two small built songs (one starting on a
// beat, one 40 ticks after its second beat), offscreen, with their real windows: each tool's OK
// is pressed through its window's own accept(), and what reaches the edit controller is
// recorded by a fake.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/timeline/bar_list_model.h"
#include "app/timeline/caesura_tool_controller.h"
#include "app/timeline/click_tool_controller.h"
#include "app/timeline/cut_tool_controller.h"
#include "app/timeline/edit_target.h"
#include "app/timeline/marker_tool_controller.h"
#include "app/timeline/osc_tool_controller.h"
#include "app/timeline/repeat_tool_controller.h"
#include "app/timeline/skip_tool_controller.h"
#include "app/timeline/tempo_tool_controller.h"
#include "app/timeline/transpose_tool_controller.h"
#include "app/timeline/vamp_tool_controller.h"
#include "core/content_codec.h"
#include "core/events.h"
#include "core/marker_text.h"
#include "core/testing/builders.h"
#include "kit/format.h"
#include "player_core/tests/interface_fixture.h"

namespace qarn::qt {
namespace {

// Records what the tools hand over, one line per call; throws from the named operation.
class RecordingTarget : public EditTarget {
 public:
  void onQarnMakeEvent(cmn::QarnEvent& e) override {
    Check("make");
    saved = {};
    saved.start = e.start();
    if (e.code() == '@' || e.code() == 'A' || e.code() == 'C' || e.code() == 'L')
      saved.intValue = e.int_value();
    if (e.code() == 'D')
      saved.floatValue = static_cast<float>(e.float_value());
    if (e.code() == 'E')
      saved.text = e.value();
    std::string line = kit::format("make %c %u %u id=%s", e.code(), e.start(), e.end(), e.EventId().c_str());
    if (e.int_value() != 0)
      line += kit::format(" int=%d", e.int_value());
    if (e.code() == 'D')
      line += kit::format(" float=%g", e.float_value());
    if (!e.value().empty())
      line += " text=" + e.value();
    if (e.code() == 'S')
      line += " osc=" + e.osc_properties().Message() + "|" + e.osc_properties().NetworkId();
    calls.push_back(line);
  }
  void onQarnEditEventStartEndValues(cmn::QarnEvent&, uint32_t start, uint32_t end) override {
    Check("startend");
    saved = {};
    saved.start = start;
    calls.push_back(kit::format("startend %u %u", start, end));
  }
  void onQarnEditEventStringValues(cmn::QarnEvent&, std::string value) override {
    Check("string");
    saved.text = value;
    calls.push_back("string " + value);
  }
  void onQarnEditEventIntValues(cmn::QarnEvent&, int value) override {
    Check("int");
    saved.intValue = value;
    calls.push_back(kit::format("int %d", value));
  }
  void onQarnEditEventFloatValues(cmn::QarnEvent&, float value) override {
    Check("float");
    saved.floatValue = value;
    calls.push_back(kit::format("float %.9g", static_cast<double>(value)));
  }
  void EditEventSFXPropertyValues(cmn::QarnEvent&, CL::SfxProperties p) override {
    Check("sfx");
    calls.push_back("sfx " + p.name());
  }
  void EditEventOscPropertyValues(cmn::QarnEvent&, CL::OscProperties p) override {
    Check("osc");
    calls.push_back("osc " + p.Message() + "|" + p.NetworkId());
  }

  std::vector<std::string> calls;
  std::string throwFrom;
  // The event's values as the last make or change left them, alike for both.
  struct Saved {
    uint32_t start = 0;
    std::optional<int> intValue;
    std::optional<float> floatValue;
    std::optional<std::string> text;
  } saved;
  // The value saved, as "int 3", "float 0.949999988", "string Chorus" or, for an event
  // without one, "startend <start>".
  std::string SavedValue() const {
    if (saved.text)
      return "string " + *saved.text;
    if (saved.floatValue)
      return kit::format("float %.9g", static_cast<double>(*saved.floatValue));
    if (saved.intValue)
      return kit::format("int %d", *saved.intValue);
    return kit::format("startend %u", saved.start);
  }

 private:
  void Check(const std::string& op) {
    if (op == throwFrom)
      throw std::runtime_error("refused by the editor");
  }
};

TL::TimelineSequence<TL::BarsBeats> Entries(std::initializer_list<std::tuple<uint32_t, const char*, int>> list) {
  TL::TimelineSequence<TL::BarsBeats> entries;
  for (const auto& [tick, bar, beat] : list)
    entries.push_back(TL::BarsBeats(tick, bar, beat));
  return entries;
}

std::vector<uint> Beats(const QVariant& v) {
  const QList<uint> list = v.value<QList<uint>>();
  return {list.begin(), list.end()};
}

TEST(BarListModel, StartsWhereTheSongStarts) {
  const auto seq = Entries({{0, "1", 1}, {480, "1", 2}, {960, "1", 3}, {1440, "1", 4}, {1920, "2", 1}, {2400, "2", 2}});
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<QString> bars;
    std::vector<uint> firstBeats, firstTimes;
    uint32_t startTick;
    QString startBar;
    uint32_t startBeat;
  };
  const std::vector<Case> cases = {
      {"start on a beat lists nothing before it", 960, {"1", "2"}, {3, 4}, {960, 1440}, 0, "", 0},
      {"start between beats 3 and 4 opens with beat 3", 1000, {"1", "2"}, {3, 4}, {960, 1440}, 960, "1", 3},
      {"start in the last beat of a bar opens with that bar", 1500, {"1", "2"}, {4}, {1440}, 1440, "1", 4},
      {"start at 0 holds the whole sequence", 0, {"1", "2"}, {1, 2, 3, 4}, {0, 480, 960, 1440}, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarListModel model(nullptr, &seq, c.start);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), static_cast<int>(c.bars.size()));
    for (int row = 0; row < model.rowCount(); ++row)
      EXPECT_EQ(model.data(model.index(row), BarListModel::BarRole).toString(), c.bars[row]);
    EXPECT_EQ(Beats(model.getBeats(0)), c.firstBeats);
    EXPECT_EQ(Beats(model.data(model.index(0), BarListModel::TimesRole)), c.firstTimes);
    // The "beats" role is one number: the row's first beat.
    EXPECT_EQ(model.data(model.index(0), BarListModel::BeatsRole).toUInt(), c.firstBeats.front());
    EXPECT_EQ(model.startTick(), c.startTick);
    EXPECT_EQ(model.startBar(), c.startBar);
    EXPECT_EQ(model.startBeat(), c.startBeat);
  }
  EXPECT_EQ(BarListModel(nullptr, nullptr, 0).rowCount(), 0);
  const TL::TimelineSequence<TL::BarsBeats> empty;
  EXPECT_EQ(BarListModel(nullptr, &empty, 0).rowCount(), 0);
}

TEST(BarListModel, ReadsTicksBackAndNeverOutsideItsLists) {
  // Bar "1" comes back after bar "2" (a song that repeats a bar number).
  const auto seq = Entries({{0, "1", 1}, {480, "1", 2}, {960, "2", 1}, {1440, "1", 1}, {1920, "1", 2}, {2400, "1", 3}});
  BarListModel model(nullptr, &seq, 0);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.rowCount(), 3);
  // Each row keeps its own beats and ticks together.
  EXPECT_EQ(Beats(model.getBeats(2)), (std::vector<uint>{1, 2, 3}));
  EXPECT_EQ(Beats(model.data(model.index(2), BarListModel::TimesRole)), (std::vector<uint>{1440, 1920, 2400}));
  struct Case {
    const char* bar;
    int beat;
    QVariant expected;
  };
  for (const Case& c : std::vector<Case>{{"1", 2, 480u},
                                         {"2", 1, 960u},
                                         {"1", 3, 0u},           // no such beat in the first "1": its first tick
                                         {"9", 1, QVariant()},   // a bar the model lacks
                                         {"", 1, QVariant()}}) {
    SCOPED_TRACE(std::string(c.bar) + ":" + std::to_string(c.beat));
    const QVariant got = model.getTime(std::string(c.bar), c.beat);
    EXPECT_EQ(got.isValid(), c.expected.isValid());
    if (c.expected.isValid()) {
      EXPECT_EQ(got.toUInt(), c.expected.toUInt());
    }
  }
  EXPECT_TRUE(Beats(model.getBeats(-1)).empty());
  EXPECT_TRUE(Beats(model.getBeats(3)).empty());
  EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
}

TEST(BarListModel, EndsWithTheSongsEndNamedAsTheBarAfterTheLast) {
  struct Case {
    const char* name;
    TL::TimelineSequence<TL::BarsBeats> entries;
    uint32_t endTick;
    const char* endBar;  // null: no end row
  };
  const std::vector<Case> cases = {
      {"the bar after the last", Entries({{0, "1", 1}, {480, "1", 2}, {960, "2", 1}, {1440, "2", 2}}), 1920, "3"},
      {"a lettered last bar counts from its number", Entries({{0, "12", 1}, {960, "12A", 1}}), 1920, "13"},
      {"a last bar without a number", Entries({{0, "1", 1}, {960, "Coda", 1}}), 1920, "End"},
      {"a number the song already has", Entries({{0, "3", 1}, {960, "2", 1}}), 1920, "End"},
      {"an end on the last beat", Entries({{0, "1", 1}, {960, "2", 1}}), 960, nullptr},
      {"no end tick", Entries({{0, "1", 1}, {960, "2", 1}}), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TL::BarsBeats> end = SongEndPosition(c.entries.elements(), c.endTick);
    BarListModel model(nullptr, &c.entries, 0, c.endTick);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    if (c.endBar == nullptr) {
      EXPECT_FALSE(end.has_value());
      EXPECT_FALSE(model.endPosition().has_value());
      continue;
    }
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(TL::as_string(*end), std::string(c.endBar) + ":1");
    EXPECT_EQ(end->tick, c.endTick);
    // The model's last row is the end, and reads back as the end tick.
    const int last = model.rowCount() - 1;
    EXPECT_EQ(model.data(model.index(last), BarListModel::BarRole).toString(), c.endBar);
    EXPECT_EQ(Beats(model.getBeats(last)), std::vector<uint>{1});
    EXPECT_EQ(model.getTime(QString::fromLatin1(c.endBar), 1).toUInt(), c.endTick);
  }
}

// One 8-bar 4/4 song at 480 ticks a quarter (1920 a bar); `start` is its start tick: 0,
// or 520, 40 ticks after bar 1 beat 2 (so the bar list opens with that partial beat).
// An event of a tool's code over 2400-5760 (a marker and a caesura stand at 2400), as
// an event tool opens on; a click with `notated32PerClick`.
std::unique_ptr<cmn::QarnEvent> EventOfCode(char code, int notated32PerClick) {
  switch (code) {
    case '@': return std::make_unique<CL::Vamp>(2400, 5760, "V-1", 4);
    case 'A': return std::make_unique<CL::Repeat>(2400, 5760, "A-1", 4);
    case 'C': return std::make_unique<CL::Transpose>(2400, 5760, "C-1", -2);
    case 'D': return std::make_unique<CL::TempoScale>(2400, 5760, "D-1", 0.8);
    case 'L': return std::make_unique<CL::Click>(2400, 5760, "L-1", notated32PerClick);
    case 'E': return std::make_unique<CL::Marker>(2400, "Verse", "E-1");
    case 'B': return std::make_unique<CL::Cut>(2400, 5760, "B-1", 0);
    case 'M': return std::make_unique<CL::Fermata>(2400, 5760, "M-1", 0);
    case 'N': return std::make_unique<CL::Caesura>(2400, "N-1", 0);
    default: return nullptr;
  }
}

class ToolTest : public ::testing::TestWithParam<uint32_t> {
 public:
  ToolTest() {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    core::SetContentCodec(nullptr);
    core::test::SongSpec shape;
    shape.bars = 8;
    shape.startTick = GetParam();
    const qarn_midi::ShowData data = core::test::BuildShow(1, shape);
    m_folder.WriteShow(data);
    m_folder.WriteLog(core::test::BuildChangeLog(data, false), "show-1.2.logdata");
    m_face = std::make_shared<player_test::TestInterface>(m_folder.show(), m_folder.settings());
  }
  ~ToolTest() override {
    m_tool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  uint32_t Start() const { return GetParam(); }
  // The beat the song starts in, and its beat number.
  uint32_t FirstBeat() const { return Start() == 0 ? 0 : 480; }
  int FirstBeatNumber() const { return Start() == 0 ? 1 : 2; }

  template <typename T>
  T* Make() {
    auto tool = std::make_unique<T>(&m_engine, m_face, &m_target);
    T* raw = tool.get();
    m_tool = std::move(tool);
    if (m_onMake)
      m_onMake(raw);
    EXPECT_NE(raw->qmlObject(), nullptr);
    return raw;
  }

  // Opens the tool of `code` for a new event between two ticks, as the main window's
  // edit bar does: each tick at the position the tool shows for it.
  EditToolController* OpenNew(char code, uint32_t start, uint32_t end) {
    const auto at = [](EditToolController* tool, uint32_t tick) { return tool->positionAt(tick); };
    switch (code) {
      case 'B': { auto* t = Make<CutToolController>(); t->onCutButtonClicked(at(t, start), at(t, end)); break; }
      case 'M': { auto* t = Make<SkipToolController>(); t->onSkipButtonClicked(at(t, start), at(t, end)); break; }
      case '@': { auto* t = Make<VampToolController>(); t->onVampButtonClicked(at(t, start), at(t, end)); break; }
      case 'A': { auto* t = Make<RepeatToolController>(); t->onRepeatButtonClicked(at(t, start), at(t, end)); break; }
      case 'C': {
        auto* t = Make<TransposeToolController>();
        t->onTransposeButtonClicked(at(t, start), at(t, end));
        break;
      }
      case 'D': { auto* t = Make<TempoToolController>(); t->onTempoButtonClicked(at(t, start), at(t, end)); break; }
      // On the score's own beats: the click tool's bar list has no click subdivisions.
      case 'L': { auto* t = Make<ClickToolController>(); t->onClickButtonClicked(at(t, start), at(t, end)); break; }
      case 'N': {
        auto* t = Make<CaesuraToolController>();
        t->onCaesuraButtonClicked(at(t, start), m_face->GetMinStartTickIndex());
        break;
      }
      case 'E': { auto* t = Make<MarkerToolController>(); t->onMarkerButtonClicked(at(t, start)); break; }
      case 'S': {
        auto* t = Make<OscToolController>();
        t->onToolButtonClicked(at(t, start), m_face->GetMinStartTickIndex());
        break;
      }
      default: ADD_FAILURE() << "no tool for " << code; return nullptr;
    }
    EditToolController* tool = m_tool.get();
    tool->connectToolSignals();
    Watch(tool);
    return tool;
  }

  // Opens the tool of the event's kind on it, as the main controller's edit slots do.
  EditToolController* OpenEdit(cmn::QarnEvent& e) {
    switch (e.code()) {
      case 'B': Make<CutToolController>()->onCutEdit(&e); break;
      case 'M': Make<SkipToolController>()->onSkipEdit(&e); break;
      case '@': Make<VampToolController>()->onVampEdit(&e); break;
      case 'A': Make<RepeatToolController>()->onRepeatEdit(&e); break;
      case 'C': Make<TransposeToolController>()->onTransposeEdit(&e); break;
      case 'D': Make<TempoToolController>()->onTempoEdit(&e); break;
      case 'L': Make<ClickToolController>()->onClickEdit(&e); break;
      case 'N': Make<CaesuraToolController>()->onCaesuraEdit(&e); break;
      case 'E': Make<MarkerToolController>()->onMarkerEdit(&e); break;
      case 'S': Make<OscToolController>()->onToolEdit(&e, m_face->GetMinStartTickIndex()); break;
      default: ADD_FAILURE() << "no tool for " << e.code(); return nullptr;
    }
    m_tool->connectToolSignals();
    Watch(m_tool.get());
    return m_tool.get();
  }

  void Watch(EditToolController* tool) {
    m_updates = 0;
    m_errors.clear();
    QObject::connect(tool, &EditToolController::valuesUpdated, [this] { ++m_updates; });
    QObject::connect(tool, &QmlController::error,
                     [this](const std::string& message, const std::string& title) { m_errors.push_back(title + ": " + message); });
  }

  QObject* Window() const { return m_tool->qmlObject(); }
  QObject* Child(const char* name) const { return m_tool->child(name); }
  // OK, as the window's button does it.
  void Ok() { ASSERT_TRUE(QMetaObject::invokeMethod(Window(), "accept")); }
  void SetRow(const char* box, int row) { Child(box)->setProperty("currentIndex", row); }
  // Types into the value's spin box without leaving it.
  void Type(const QString& text) { Child("valueInput")->setProperty("value", text); }

  player_test::ShowFolder m_folder;
  std::shared_ptr<player_test::TestInterface> m_face;
  QQmlEngine m_engine;
  RecordingTarget m_target;
  std::unique_ptr<EditToolController> m_tool;
  int m_updates = 0;
  std::vector<std::string> m_errors;
  // Runs on each tool made, before it opens.
  std::function<void(EditToolController*)> m_onMake;
  // What the in-shift slider's value popup said of the text typed last.
  std::string m_shiftRefusal;
};

TEST_P(ToolTest, EachToolCreatesItsEventFromTheWindow) {
  // Bar 2 beat 2 is tick 2400, bar 4 beat 1 is tick 5760.
  struct Case {
    char code;
    std::function<void(ToolTest&)> typing;
    std::string expected;  // with %s for the suggested id
  };
  const std::vector<Case> cases = {
      {'B', nullptr, "make B 2400 5760"},
      {'M', nullptr, "make M 2400 5760"},
      {'@', nullptr, "make @ 2400 5760"},  // endless by default
      {'@', [](ToolTest& t) { t.Type("3"); }, "make @ 2400 5760 int=3"},
      {'A', nullptr, "make A 2400 5760 int=2"},
      {'A', [](ToolTest& t) { t.Type("500"); }, "make A 2400 5760 int=500"},
      {'C', [](ToolTest& t) { t.Type("-2"); }, "make C 2400 5760 int=-2"},
      {'D', nullptr, "make D 2400 5760 float=1"},
      {'D', [](ToolTest& t) { t.Type("95"); }, "make D 2400 5760 float=0.95"},
      // 4/4: the resolutions offered are 2, 4, 8, 16 and 32 (32nds a click); the first.
      {'L', nullptr, "make L 2400 5760 int=2"},
      {'L', [](ToolTest& t) { t.Window()->setProperty("clickCountIndex", 2); }, "make L 2400 5760 int=8"},
      {'N', nullptr, "make N 2400 0"},
      {'N', [](ToolTest& t) { t.Window()->setProperty("inShift", 120.7); }, "make N 2520 0"},
      {'E', [](ToolTest& t) { t.Window()->setProperty("strValue", "Chorus"); }, "make E 2400 0 text=Chorus"},
      {'S',
       [](ToolTest& t) {
         // The first destination until the user picks another.
         EXPECT_EQ(t.Window()->property("networkCurrentIndex").toInt(), 0);
         t.Window()->setProperty("strValue", "/qarn/volume -6");
         t.Window()->setProperty("networkCurrentIndex", 1);
       },
       "make S 2400 0 osc=/qarn/volume -6|net.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    m_target.calls.clear();
    EditToolController* tool = OpenNew(c.code, 2400, 5760);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_FALSE(Window()->property("isEdit").toBool());
    // A new event's id is the editor's suggestion for its tick and kind.
    const std::string id = m_face->GetChangeLogEditor()->GetSuggestedEventIdAtTick(2400, static_cast<uint8_t>(c.code));
    SetRow("inBeatInput", 0);
    SetRow("inBeatInput", 1);
    EXPECT_EQ(Window()->property("eventId").toString().toStdString(), id);
    if (c.typing)
      c.typing(*this);
    Ok();
    std::string expected = c.expected;
    const size_t idAt = expected.find(' ', expected.find(' ', expected.find(' ', 5) + 1) + 1);
    expected.insert(idAt == std::string::npos ? expected.size() : idAt, " id=" + id);
    EXPECT_EQ(m_target.calls, std::vector<std::string>{expected});
    EXPECT_FALSE(Window()->property("visible").toBool());
  }
}

TEST_P(ToolTest, ANewEventBeforeTheSongsStartStartsThere) {
  // Tick 0 is bar 1 beat 1, before the start of the second song.
  for (char code : {'B', '@', 'E'}) {
    SCOPED_TRACE(code);
    m_target.calls.clear();
    OpenNew(code, 0, 3840);
    if (code == 'E')
      Window()->setProperty("strValue", "Intro");
    Ok();
    ASSERT_EQ(m_target.calls.size(), 1u);
    EXPECT_EQ(m_target.calls[0].rfind(kit::format("make %c %u ", code, Start()), 0), 0u) << m_target.calls[0];
    // The end of a range stays where the user put it.
    if (code != 'E') {
      EXPECT_NE(m_target.calls[0].find(kit::format(" %u %u ", Start(), 3840u)), std::string::npos) << m_target.calls[0];
    }
  }
}

TEST_P(ToolTest, EachToolChangesItsEventAndAnUntouchedOkKeepsItsTicks) {
  struct Case {
    std::function<std::unique_ptr<cmn::QarnEvent>()> event;
    std::function<void(ToolTest&)> edit;
    std::vector<std::string> expected;
  };
  // Events dragged off the beat (2410 is 10 ticks after bar 2 beat 2).
  const std::vector<Case> cases = {
      {[] { return std::make_unique<CL::Cut>(2410, 5770, "B-1", 0); }, nullptr, {"startend 2410 5770"}},
      {[] { return std::make_unique<CL::Cut>(2410, 5770, "B-1", 0); },
       [](ToolTest& t) { t.SetRow("inBarInput", 2); t.SetRow("inBeatInput", 0); },
       {"startend 3840 5770"}},
      {[] { return std::make_unique<CL::Fermata>(2410, 5770, "M-1", 0); }, nullptr, {"startend 2410 5770"}},
      {[] { return std::make_unique<CL::Vamp>(2410, 5770, "V-1", 3); }, nullptr, {"startend 2410 5770", "int 3"}},
      {[] { return std::make_unique<CL::Vamp>(2410, 5770, "V-1", 3); },
       [](ToolTest& t) { t.Type(QStringLiteral("\u221E")); }, {"startend 2410 5770", "int 0"}},
      {[] { return std::make_unique<CL::Repeat>(2400, 5760, "A-1", 4); }, [](ToolTest& t) { t.Type("7"); },
       {"startend 2400 5760", "int 7"}},
      {[] { return std::make_unique<CL::Transpose>(2400, 5760, "C-1", -2); }, nullptr,
       {"startend 2400 5760", "int -2"}},
      {[] { return std::make_unique<CL::TempoScale>(2400, 5760, "D-1", 0.53); }, nullptr,
       {"startend 2400 5760", "float 0.529999971"}},
      {[] { return std::make_unique<CL::TempoScale>(2400, 5760, "D-1", 0.53); }, [](ToolTest& t) { t.Type("95"); },
       {"startend 2400 5760", "float 0.949999988"}},
      {[] { return std::make_unique<CL::Click>(2400, 5760, "L-1", 8); }, nullptr, {"startend 2400 5760", "int 8"}},
      // A resolution no longer offered reopens on the first.
      {[] { return std::make_unique<CL::Click>(2400, 5760, "L-1", 5); }, nullptr, {"startend 2400 5760", "int 2"}},
      {[] { return std::make_unique<CL::Caesura>(2410, "N-1", 0); }, nullptr, {"startend 2410 2410"}},
      {[] { return std::make_unique<CL::Osc>(2410, "S-1", CL::OscProperties("/go", "net.2")); }, nullptr,
       {"startend 2410 2410", "osc /go|net.2"}},
      // A destination no row has: none is chosen.
      {[] { return std::make_unique<CL::Osc>(2410, "S-1", CL::OscProperties("/go", "net.9")); }, nullptr,
       {"startend 2410 2410", "osc /go|"}},
      {[] { return std::make_unique<CL::Marker>(2410, "Verse", "E-1"); },
       [](ToolTest& t) { t.Window()->setProperty("strValue", "Chorus"); },
       {"startend 2410 2410", "string Chorus"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<cmn::QarnEvent> e = c.event();
    SCOPED_TRACE(kit::format("%c %s", e->code(), c.expected.back().c_str()));
    m_target.calls.clear();
    ASSERT_NE(OpenEdit(*e), nullptr);
    EXPECT_TRUE(Window()->property("isEdit").toBool());
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_EQ(Window()->property("eventId").toString().toStdString(), e->EventId());
    // An edit window keeps the event's id when the position changes. (Not tried for the
    // caesura, the OSC cue and the click: a new beat starts the shift again, a new range
    // the resolution.)
    if (e->code() != 'N' && e->code() != 'S' && e->code() != 'L') {
      SetRow("inBeatInput", 2);
      SetRow("inBeatInput", 1);
    }
    EXPECT_EQ(Window()->property("eventId").toString().toStdString(), e->EventId());
    if (c.edit)
      c.edit(*this);
    Ok();
    EXPECT_EQ(m_target.calls, c.expected);
    EXPECT_EQ(m_updates, 1);
    EXPECT_TRUE(m_errors.empty());
  }
}

TEST_P(ToolTest, ATempoScaleReopensAtItsPercentAndAnUntouchedOkWritesItBack) {
  for (int percent = 50; percent <= 200; ++percent) {
    SCOPED_TRACE(percent);
    const float stored = static_cast<float>(percent / 100.0);
    CL::TempoScale e(1920, 3840, "D-1", 1.0);
    e.SetFloatValue(stored);
    m_target.calls.clear();
    OpenEdit(e);
    ASSERT_EQ(Window()->property("intValue").toInt(), percent);
    EXPECT_EQ(Window()->property("value").toString(), QString::number(percent));
    Ok();
    ASSERT_EQ(m_target.calls.size(), 2u);
    EXPECT_EQ(m_target.calls[1], kit::format("float %.9g", static_cast<double>(stored)));
  }
  // A factor finer than whole percent (from a file) shows rounded; an untouched OK keeps
  // it, and a percent typed is saved as typed.
  for (const auto& [factor, shown] : std::vector<std::pair<float, int>>{{0.555f, 56}, {1.234f, 123}, {0.5049f, 50}}) {
    for (const char* typed : {static_cast<const char*>(nullptr), "95"}) {
      SCOPED_TRACE(kit::format("%g %s", static_cast<double>(factor), typed ? typed : "untouched"));
      CL::TempoScale e(1920, 3840, "D-1", 1.0);
      e.SetFloatValue(factor);
      m_target.calls.clear();
      OpenEdit(e);
      EXPECT_EQ(Window()->property("intValue").toInt(), shown);
      if (typed != nullptr)
        Type(typed);
      Ok();
      ASSERT_EQ(m_target.calls.size(), 2u);
      EXPECT_EQ(m_target.calls[1], typed ? std::string("float 0.949999988")
                                         : kit::format("float %.9g", static_cast<double>(factor)));
    }
  }
}

// [GIVEN] any tool, new or opened on an event [WHEN] a value is typed or chosen and OK
// pressed [THEN] the value is saved as typed, or refused in the window with the reason:
// nothing saved, the window open, the typed text left as it was. Never clamped or rounded.
TEST_P(ToolTest, EveryToolSavesTheValueTypedOrRefusesItWithTheReason) {
  using Input = std::function<void(ToolTest&)>;
  const auto typed = [](const char* text) -> Input {
    return [text](ToolTest& t) { t.Type(QString::fromUtf8(text)); };
  };
  const auto property = [](const char* name, QVariant value) -> Input {
    return [name, value](ToolTest& t) { t.Window()->setProperty(name, value); };
  };
  // The out position on the in position: a range that does not end after it starts.
  const Input emptyRange = [](ToolTest& t) {
    t.SetRow("outBarInput", t.Child("inBarInput")->property("currentIndex").toInt());
    t.m_tool->onOutBeatInputUpdateRequest(t.Child("outBarInput")->property("currentIndex"));
    t.SetRow("outBeatInput", t.Child("inBeatInput")->property("currentIndex").toInt());
  };
  // A shift typed into the in-shift slider's value popup, then OK.
  const auto shift = [](const char* text) -> Input {
    return [text](ToolTest& t) {
      QObject* slider = t.Child("inShiftSlider");
      auto* popup = slider->property("valuePopup").value<QObject*>();
      popup->setProperty("visible", true);
      ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 10000));
      QObject* field = slider->findChild<QObject*>("valueField");
      ASSERT_NE(field, nullptr);
      field->setProperty("text", QString::fromUtf8(text));
      QVariant taken;
      QMetaObject::invokeMethod(slider, "applyTypedValue", Q_RETURN_ARG(QVariant, taken));
      t.m_shiftRefusal = popup->property("refusal").toString().toStdString();
    };
  };
  const std::string tooLong(CL::kMaxMarkerTextBytes + 1, 'x');
  const std::string longest(CL::kMaxMarkerTextBytes, 'x');
  struct Case {
    char code;
    Input input;
    const char* refusal;  // null: saved
    std::string saved;    // what reaches the editor for it, new | edit (see Saved)
  };
  const char* badVamp = VampToolController::kBadCount;
  const char* badRepeat = RepeatToolController::kBadCount;
  const char* badSteps = TransposeToolController::kBadHalfSteps;
  const char* badPercent = TempoToolController::kBadPercent;
  const char* badShift = "The shift in ticks must be a whole number from 0 to 479.";
  const std::vector<Case> cases = {
      {'@', typed("3"), nullptr, "int 3"},
      {'@', typed(" 12 "), nullptr, "int 12"},
      {'@', typed("500"), nullptr, "int 500"},
      {'@', typed("\u221E"), nullptr, "int 0"},
      {'@', typed("0"), badVamp, ""},
      {'@', typed("00"), badVamp, ""},
      {'@', typed("-0"), badVamp, ""},
      {'@', typed("x9"), badVamp, ""},
      {'@', typed("-5"), badVamp, ""},
      {'@', typed(""), badVamp, ""},
      {'@', typed("2.5"), badVamp, ""},
      {'@', typed("501"), badVamp, ""},
      {'@', typed("800"), badVamp, ""},
      {'@', typed("1e3"), badVamp, ""},
      {'@', typed("99999"), badVamp, ""},
      {'A', typed("1"), nullptr, "int 1"},
      {'A', typed("500"), nullptr, "int 500"},
      {'A', typed("0"), badRepeat, ""},
      {'A', typed("-5"), badRepeat, ""},
      {'A', typed(""), badRepeat, ""},
      {'A', typed("2.5"), badRepeat, ""},
      {'A', typed("501"), badRepeat, ""},
      {'A', typed("two"), badRepeat, ""},
      {'A', typed("\u221E"), badRepeat, ""},
      {'C', typed("-6"), nullptr, "int -6"},
      {'C', typed("+6"), nullptr, "int 6"},
      {'C', typed("3"), nullptr, "int 3"},
      {'C', typed("0"), TransposeToolController::kNoChange, ""},
      {'C', typed("-0"), TransposeToolController::kNoChange, ""},
      {'C', typed("50"), badSteps, ""},
      {'C', typed("-50"), badSteps, ""},
      {'C', typed("7"), badSteps, ""},
      {'C', typed("2.5"), badSteps, ""},
      {'C', typed("abc"), badSteps, ""},
      {'C', typed(""), badSteps, ""},
      {'D', typed("50"), nullptr, "float 0.5"},
      {'D', typed("200"), nullptr, "float 2"},
      {'D', typed("95"), nullptr, "float 0.949999988"},
      {'D', typed("0"), badPercent, ""},
      {'D', typed("-5"), badPercent, ""},
      {'D', typed("49"), badPercent, ""},
      {'D', typed("201"), badPercent, ""},
      {'D', typed("1000"), badPercent, ""},
      {'D', typed("50.5"), badPercent, ""},
      {'D', typed(""), badPercent, ""},
      {'D', typed("abc"), badPercent, ""},
      // 4/4: the resolutions offered are 2, 4, 8, 16 and 32.
      {'L', property("clickCountIndex", 2), nullptr, "int 8"},
      {'L', property("clickCountIndex", -1), ClickToolController::kBadResolution, ""},
      {'L', property("clickCountModel", QVariantList()), ClickToolController::kBadResolution, ""},
      {'E', property("strValue", "Chorus"), nullptr, "string Chorus"},
      {'E', property("strValue", QString::fromStdString(longest)), nullptr, "string " + longest},
      {'E', property("strValue", "  "), MarkerToolController::kNoName, ""},
      {'E', property("strValue", QString::fromStdString(tooLong)), MarkerToolController::kTooLong, ""},
      {'B', nullptr, nullptr, "startend 2400"},
      {'B', emptyRange, EditToolController::kEmptyRange, ""},
      {'M', nullptr, nullptr, "startend 2400"},
      {'M', emptyRange, EditToolController::kEmptyRange, ""},
      // Bar 2 beat 2 starts 480 ticks before the next beat.
      {'N', shift("120"), nullptr, "startend 2520"},
      {'N', shift("479"), nullptr, "startend 2879"},
      {'N', shift("480"), badShift, "shift"},
      {'N', shift("-1"), badShift, "shift"},
      {'N', shift("2.5"), badShift, "shift"},
      {'N', shift("abc"), badShift, "shift"},
  };
  for (bool edit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kit::format("%s %c: %s", edit ? "edit" : "new", c.code, c.refusal ? c.refusal : c.saved.c_str()));
      m_target.calls.clear();
      m_shiftRefusal.clear();
      const std::unique_ptr<cmn::QarnEvent> event = EventOfCode(c.code, 4);
      if (edit)
        OpenEdit(*event);
      else
        OpenNew(c.code, 2400, 5760);
      if (c.input)
        c.input(*this);
      if (c.code != 'N' && Child("valueInput") != nullptr && c.code != 'B' && c.code != 'M') {
        // Leaving the field does not bring the text within the limits either.
        QMetaObject::invokeMethod(Child("valueInput"), "editingFinished");
      }
      if (c.saved == "shift") {
        // Refused in the slider's popup: the shift stays where it was, and OK saves that.
        EXPECT_EQ(m_shiftRefusal, c.refusal);
        continue;
      }
      const QVariant shown = Window()->property("value");
      Ok();
      const QString refusal = Window()->property("refusal").toString();
      if (c.refusal != nullptr) {
        EXPECT_TRUE(m_target.calls.empty()) << m_target.calls.front();
        EXPECT_EQ(refusal.toStdString(), c.refusal);
        EXPECT_TRUE(Window()->property("visible").toBool());
        EXPECT_EQ(Window()->property("value"), shown) << "the typed text stays";
        EXPECT_EQ(m_updates, 0);
        EXPECT_TRUE(m_errors.empty());
        continue;
      }
      EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
      EXPECT_TRUE(m_shiftRefusal.empty()) << m_shiftRefusal;
      ASSERT_FALSE(m_target.calls.empty());
      EXPECT_EQ(m_target.SavedValue(), c.saved);
      EXPECT_FALSE(Window()->property("visible").toBool());
    }
  }
}

// [GIVEN] an event whose count or half steps the window's limits no longer take (a log
// made before they narrowed) [WHEN] its window opens [THEN] it shows the stored value,
// an untouched OK keeps it, and a value the user changes is checked against the limits.
TEST_P(ToolTest, AnUntouchedOkKeepsAStoredValueTheLimitsNoLongerTake) {
  struct Case {
    std::function<std::unique_ptr<cmn::QarnEvent>()> event;
    const char* shown;
    std::string saved;
    const char* refusal;  // of another value past the limits
  };
  const std::vector<Case> cases = {
      {[] { return std::make_unique<CL::Transpose>(2400, 5760, "C-1", 24); }, "24", "int 24",
       TransposeToolController::kBadHalfSteps},
      {[] { return std::make_unique<CL::Transpose>(2400, 5760, "C-1", -24); }, "-24", "int -24",
       TransposeToolController::kBadHalfSteps},
      {[] { return std::make_unique<CL::Transpose>(2400, 5760, "C-1", 0); }, "0", "int 0",
       TransposeToolController::kBadHalfSteps},
      {[] { return std::make_unique<CL::Repeat>(2400, 5760, "A-1", 1000); }, "1000", "int 1000",
       RepeatToolController::kBadCount},
      {[] { return std::make_unique<CL::Vamp>(2400, 5760, "V-1", 1000); }, "1000", "int 1000",
       VampToolController::kBadCount},
      {[] { return std::make_unique<CL::TempoScale>(2400, 5760, "D-1", 3.0); }, "300", "float 3",
       TempoToolController::kBadPercent},
  };
  for (const Case& c : cases) {
    for (const char* typed : {static_cast<const char*>(nullptr), "999"}) {
      std::unique_ptr<cmn::QarnEvent> e = c.event();
      SCOPED_TRACE(kit::format("%c %s %s", e->code(), c.shown, typed ? typed : "untouched"));
      m_target.calls.clear();
      OpenEdit(*e);
      EXPECT_EQ(Window()->property("value").toString(), c.shown);
      if (typed != nullptr)
        Type(typed);
      QMetaObject::invokeMethod(Child("valueInput"), "editingFinished");
      Ok();
      const std::string refusal = Window()->property("refusal").toString().toStdString();
      if (typed != nullptr) {
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_TRUE(m_target.calls.empty());
        EXPECT_TRUE(Window()->property("visible").toBool());
        continue;
      }
      EXPECT_EQ(refusal, "");
      ASSERT_EQ(m_target.calls.size(), 2u);
      EXPECT_EQ(m_target.calls[1], c.saved);
      EXPECT_FALSE(Window()->property("visible").toBool());
    }
  }
}

// [GIVEN] a tool window, new or opened on an event [WHEN] it refuses the values on OK
// [THEN] none of its controls moves, the window keeps its size, and the reason lies
// whole below the buttons; nor does the window change its size once shown.
TEST_P(ToolTest, AToolWindowKeepsItsPlaceAndShowsARefusalClearOfTheButtons) {
  const auto sceneRect = [](QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  CL::Vamp other(2400, 3840, "V-9", 2);
  struct Case {
    char code;
    const char* typed;  // into the value, or null: an empty range
  };
  for (bool edit : {false, true}) {
    for (const Case& c : std::vector<Case>{{'@', "x"}, {'A', "x"}, {'C', nullptr}, {'D', nullptr}, {'B', nullptr},
                                           {'M', nullptr}, {'L', nullptr}, {'E', nullptr}, {'N', nullptr}}) {
      SCOPED_TRACE(kit::format("%s %c", edit ? "edit" : "new", c.code));
      const std::unique_ptr<cmn::QarnEvent> event = EventOfCode(c.code, 5);
      // The height the window has when it is shown.
      std::optional<int> shownHeight;
      const auto watch = [&](EditToolController* tool) {
        auto* window = qobject_cast<QQuickWindow*>(tool->qmlObject());
        QObject::connect(window, &QWindow::visibleChanged, window, [&shownHeight, window](bool visible) {
          if (visible && !shownHeight)
            shownHeight = window->height();
        });
      };
      m_onMake = watch;
      if (edit && c.code == '@') {
        // The vamp in the log, reopened: it must not count as another one while the
        // boxes fill.
        m_face->GetChangeLogEditor()->SelectSongLogForEditing(m_face->GetSongLog()->GetSongNumber());
        m_face->GetChangeLogEditor()->AddEvent(other);
        ASSERT_EQ(m_face->GetSongLog()->GetVamps().size(), 1u);
        OpenEdit(other);
      } else if (edit) {
        OpenEdit(*event);
      } else {
        OpenNew(c.code, 2400, 5760);
      }
      m_onMake = nullptr;
      auto* window = qobject_cast<QQuickWindow*>(Window());
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(shownHeight.has_value());
      QCoreApplication::processEvents();
      EXPECT_EQ(window->height(), *shownHeight) << "the window changed its size once shown";
      std::vector<std::pair<QQuickItem*, QRectF>> placed;
      for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
        if (item->isVisible() && !item->objectName().isEmpty() && item->objectName() != "refusalText")
          placed.emplace_back(item, sceneRect(item));
      }
      ASSERT_GT(placed.size(), 5u);
      const int height = window->height();
      if (c.typed != nullptr) {
        Type(QString::fromUtf8(c.typed));
      } else if (c.code == 'E') {
        Window()->setProperty("strValue", "");
      } else if (c.code == 'N') {
        // No value to refuse: the longest refusal any tool gives, set as a tool would.
        m_tool->refuse(QString::fromUtf8(ClickToolController::kBadResolution));
      } else {
        if (c.code == 'C')
          Type("2");
        // Out before in.
        SetRow("outBarInput", 0);
        m_tool->onOutBeatInputUpdateRequest(0);
        SetRow("outBeatInput", 0);
        SetRow("inBarInput", 1);
        m_tool->onInBeatInputUpdateRequest(1);
      }
      for (auto& [item, rect] : placed)
        rect = sceneRect(item);
      if (c.code != 'N')
        Ok();
      ASSERT_FALSE(Window()->property("refusal").toString().isEmpty());
      QCoreApplication::processEvents();
      EXPECT_EQ(window->height(), height);
      for (const auto& [item, rect] : placed)
        EXPECT_EQ(sceneRect(item), rect) << item->objectName().toStdString() << " moved";
      auto* reason = qobject_cast<QQuickItem*>(Child("refusalText"));
      auto* ok = qobject_cast<QQuickItem*>(Child("okButton"));
      auto* cancel = qobject_cast<QQuickItem*>(Child("cancelButton"));
      ASSERT_TRUE(reason && ok && cancel);
      ASSERT_TRUE(reason->isVisible());
      const QRectF text = sceneRect(reason);
      const qreal textTop = text.top();
      EXPECT_GE(textTop, sceneRect(ok).bottom()) << "the reason touches OK";
      EXPECT_GE(textTop, sceneRect(cancel).bottom()) << "the reason touches Cancel";
      EXPECT_LE(text.top() + reason->property("contentHeight").toReal(), height) << "the reason leaves the window";
      EXPECT_FALSE(reason->property("truncated").toBool()) << "the reason is cut short";
      if (QObject* notice = Child("noticeText"))
        EXPECT_FALSE(notice->property("truncated").toBool());
      if (QObject* notice = Child("resolutionNotice"))
        EXPECT_FALSE(notice->property("truncated").toBool());
    }
  }
}


// Up and Down in a tool's count step it from the number typed there, within the tool's
// limits, and a blank typed among the digits is not taken: keys as a user presses them.
TEST_P(ToolTest, UpAndDownStepACountFromWhatIsTypedAndBlanksAreNotTaken) {
  struct Case {
    char code;
    const char* typed;  // before the keys; null: the count the window opens with
    std::vector<Qt::Key> keys;
    const char* shown;
  };
  const Case cases[] = {
      {'A', nullptr, {Qt::Key_Up}, "3"},                            // repeat count, from 2
      {'A', nullptr, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "1"},  // stops at 1
      {'A', "7", {Qt::Key_Up, Qt::Key_Up}, "9"},
      {'A', "500", {Qt::Key_Up}, "500"},
      {'A', "1 3", {}, "13"},
      {'C', nullptr, {Qt::Key_Down}, "-1"},                         // half steps, from 0
      {'C', "-5", {Qt::Key_Down, Qt::Key_Down}, "-6"},
      {'C', "2", {Qt::Key_Up}, "3"},
      {'D', "95", {Qt::Key_Up}, "96"},                              // percent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.code) + " " + (c.typed ? c.typed : "-") + " -> " + c.shown);
    m_target.calls.clear();
    ASSERT_NE(OpenNew(c.code, 2400, 5760), nullptr);
    auto* window = qobject_cast<QQuickWindow*>(Window());
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 10000));
    auto* field = Child("valueInput")->property("field").value<QObject*>()->property("field").value<QQuickItem*>();
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    if (c.typed != nullptr) {
      QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
      for (const char* typed = c.typed; *typed != '\0'; ++typed)
        QTest::keyClick(window, *typed);
    }
    for (Qt::Key key : c.keys)
      QTest::keyClick(window, key);
    EXPECT_EQ(Window()->property("value").toString().toStdString(), c.shown);
    EXPECT_TRUE(field->hasActiveFocus());
    Ok();
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    ASSERT_EQ(m_target.calls.size(), 1u);
  }
}

TEST_P(ToolTest, AVampCountShowsEndlessAsInfinity) {
  CL::Vamp endless(1920, 3840, "V-1", 0);
  OpenEdit(endless);
  EXPECT_EQ(Window()->property("value").toString(), QStringLiteral("\u221E"));
  QObject* spin = Child("valueInput");
  QMetaObject::invokeMethod(spin, "incrementValue");
  EXPECT_EQ(Window()->property("value").toString(), "1");
  QMetaObject::invokeMethod(spin, "decrementValue");
  EXPECT_EQ(Window()->property("value").toString(), QStringLiteral("\u221E"));
  EXPECT_EQ(Window()->property("intValue").toInt(), 0);
  // At the lower limit its button is off.
  EXPECT_FALSE(spin->property("decrementButton").value<QObject*>()->property("enabled").toBool());
  CL::Vamp three(1920, 3840, "V-2", 3);
  OpenEdit(three);
  EXPECT_EQ(Window()->property("value").toString(), "3");
}

TEST_P(ToolTest, ACaesuraKeepsItsPlaceAndNeverShiftsBeforeTheStart) {
  const uint32_t minStart = m_face->GetMinStartTickIndex();
  ASSERT_EQ(minStart, Start());
  const int lowest = static_cast<int>(Start() - FirstBeat());
  // Opened at the song's first, partial beat: the shift starts at the minimum start.
  OpenNew('N', 0, 0);
  EXPECT_EQ(Window()->property("inShiftMin").toInt(), lowest);
  EXPECT_DOUBLE_EQ(Window()->property("inShift").toDouble(), lowest);
  EXPECT_EQ(Window()->property("inShiftMax").toInt(), 479);
  EXPECT_TRUE(Window()->property("inShiftEnabled").toBool());
  const std::string id = Window()->property("eventId").toString().toStdString();
  Ok();
  EXPECT_EQ(m_target.calls, std::vector<std::string>{kit::format("make N %u 0 id=%s", minStart, id.c_str())});

  // An existing caesura 100 ticks into that beat comes back where it was.
  CL::Caesura first(FirstBeat() + 100, "N-1", 0);
  m_target.calls.clear();
  OpenEdit(first);
  EXPECT_DOUBLE_EQ(Window()->property("inShift").toDouble(), 100.0);
  EXPECT_EQ(Window()->property("inShiftMin").toInt(), lowest);
  Ok();
  EXPECT_EQ(m_target.calls, std::vector<std::string>{kit::format("startend %u %u", FirstBeat() + 100, FirstBeat() + 100)});

  // Sent with no shift at that beat, it is raised to the start.
  CL::Caesura early(FirstBeat() + 100, "N-1", 0);
  m_target.calls.clear();
  OpenEdit(early);
  QMetaObject::invokeMethod(Window(), "changeCaesuraRequest", Q_ARG(QVariant, "1"), Q_ARG(QVariant, FirstBeatNumber()),
                            Q_ARG(qreal, 0.0));
  EXPECT_EQ(m_target.calls, std::vector<std::string>{kit::format("startend %u %u", Start(), Start())});

  // The lowest shift never wraps below the start beat's tick.
  m_tool->setInShiftMin(0);
  EXPECT_EQ(Window()->property("inShiftMin").toInt(), 0);
  m_tool->setInShiftMin(Start());
  EXPECT_EQ(Window()->property("inShiftMin").toInt(), lowest);

  // At the song's last beat there is no room to shift.
  OpenNew('N', 8 * 1920 - 480, 0);
  EXPECT_EQ(Window()->property("inShiftMax").toInt(), 0);
  EXPECT_FALSE(Window()->property("inShiftEnabled").toBool());
}

TEST_P(ToolTest, RangesOpenOnTheirBarsAndBeats) {
  // In at bar 1 beat 3 (the first row), out at bar 3 beat 2: the out box lists bar 3.
  OpenNew('B', 960, 2 * 1920 + 480);
  EXPECT_EQ(Child("inBarInput")->property("displayText").toString(), "1");
  EXPECT_EQ(Child("inBeatInput")->property("displayText").toString(), "3");
  EXPECT_EQ(Child("outBarInput")->property("displayText").toString(), "3");
  EXPECT_EQ(Child("outBeatInput")->property("displayText").toString(), "2");
  EXPECT_EQ(Child("outBeatInput")->property("currentIndex").toInt(), 1);
  // Choosing another in bar lists its beats.
  QMetaObject::invokeMethod(Child("barAndBeatPanel"), "inBeatInputUpdateRequest", Q_ARG(QVariant, 4));
  EXPECT_EQ(Child("inBeatInput")->property("model").toList().size(), 4);
  // "Select All" takes the first bar and beat and the song's end, after the last bar.
  OpenNew('C', 3840, 5760);
  QMetaObject::invokeMethod(Child("barAndBeatPanel"), "selectAll");
  EXPECT_EQ(Child("inBarInput")->property("currentIndex").toInt(), 0);
  EXPECT_EQ(Child("outBarInput")->property("currentIndex").toInt(), 8);
}

TEST_P(ToolTest, ARangeToTheSongsEndEndsAtItsEndTick) {
  // 8 bars of 4/4: the last beat, 8:4, is tick 14880; the song ends at 15360, shown as 9:1.
  const uint32_t end = 15360;
  const auto Out = [&] {
    return Child("outBarInput")->property("displayText").toString() + ":" +
           Child("outBeatInput")->property("displayText").toString();
  };
  // Opened on a selection to the end, or nearer the end than the last beat.
  for (const auto& [tick, shown] : std::vector<std::pair<uint32_t, QString>>{
           {end, "9:1"}, {end - 25, "9:1"}, {15120, "9:1"}, {15119, "8:4"}, {14880, "8:4"}}) {
    SCOPED_TRACE(tick);
    OpenNew('D', 1920, tick);
    EXPECT_EQ(Out(), shown);
  }
  // Select All runs to the end even from a window opened on a bar of four beats: no
  // "beat 4" of the last bar, whose list the out beat box still held.
  for (char code : {'D', 'C'}) {
    SCOPED_TRACE(code);
    m_target.calls.clear();
    OpenNew(code, 1920, 1920);
    if (code == 'C')
      Type("2");
    QMetaObject::invokeMethod(Child("barAndBeatPanel"), "selectAll");
    EXPECT_EQ(Out(), "9:1");
    Ok();
    ASSERT_EQ(m_target.calls.size(), 1u);
    EXPECT_EQ(m_target.calls[0].rfind(kit::format("make %c %u %u ", code, Start(), end), 0), 0u) << m_target.calls[0];
  }
  // An event to the end reopens there, and an untouched OK keeps its end.
  CL::TempoScale scale(1920, end, "D-1", 0.9);
  m_target.calls.clear();
  OpenEdit(scale);
  EXPECT_EQ(Out(), "9:1");
  Ok();
  EXPECT_EQ(m_target.calls, (std::vector<std::string>{"startend 1920 15360", "float 0.899999976"}));
  // The click tool, on the score's own beats, ends there as well.
  OpenNew('L', 1920, end);
  EXPECT_EQ(Out(), "9:1");
  // One position has no end row: a marker at the end stands on the last beat.
  OpenNew('E', end, end);
  EXPECT_EQ(Child("inBarInput")->property("displayText").toString(), "8");
  EXPECT_EQ(Child("inBarInput")->property("count").toInt(), 8);
}

TEST_P(ToolTest, ARangeThatDoesNotEndAfterItStartsIsRefusedInTheWindow) {
  for (char code : {'B', 'M', '@', 'A', 'C', 'D', 'L'}) {
    // Empty (in and out on one beat) and inverted (out before in).
    for (const auto& [in, out] : std::vector<std::pair<uint32_t, uint32_t>>{{3840, 3840}, {5760, 3840}}) {
      SCOPED_TRACE(kit::format("%c %u-%u", code, in, out));
      m_target.calls.clear();
      OpenNew(code, in, out);
      if (code == 'C')
        Type("2");  // a transposition of +0 is refused for itself
      Ok();
      EXPECT_TRUE(m_target.calls.empty());
      EXPECT_TRUE(Window()->property("visible").toBool());
      EXPECT_EQ(Window()->property("refusal").toString(), EditToolController::kEmptyRange);
      EXPECT_EQ(m_updates, 0);
    }
    // Moved to a later out, the same window takes it and closes.
    SetRow("outBarInput", 4);
    QMetaObject::invokeMethod(Child("barAndBeatPanel"), "outBeatInputUpdateRequest", Q_ARG(QVariant, 4));
    SetRow("outBeatInput", 0);
    Ok();
    EXPECT_EQ(m_target.calls.size(), 1u) << code;
    EXPECT_FALSE(Window()->property("visible").toBool()) << code;
    EXPECT_EQ(Window()->property("refusal").toString(), "") << code;
  }
  // A change to an empty range changes nothing and asks for no refresh.
  CL::Vamp vamp(1920, 3840, "V-1", 2);
  m_target.calls.clear();
  OpenEdit(vamp);
  SetRow("outBarInput", Child("inBarInput")->property("currentIndex").toInt());
  QMetaObject::invokeMethod(Child("barAndBeatPanel"), "outBeatInputUpdateRequest",
                            Q_ARG(QVariant, Child("inBarInput")->property("currentIndex")));
  SetRow("outBeatInput", Child("inBeatInput")->property("currentIndex").toInt());
  Ok();
  EXPECT_TRUE(m_target.calls.empty());
  EXPECT_EQ(m_updates, 0);
  EXPECT_TRUE(Window()->property("visible").toBool());
  EXPECT_EQ(Window()->property("refusal").toString(), EditToolController::kEmptyRange);
}

// [GIVEN] a window that showed a refusal [WHEN] the user changes one of its inputs
// [THEN] the refusal goes at once, before any further OK.
TEST_P(ToolTest, ARefusalGoesAsSoonAsTheInputsChange) {
  struct Case {
    const char* name;
    char code;
    std::function<void(ToolTest&)> change;
  };
  const std::vector<Case> cases = {
      {"click out bar", 'L', [](ToolTest& t) { t.SetRow("outBarInput", 4); }},
      {"tempo select all", 'D',
       [](ToolTest& t) { QMetaObject::invokeMethod(t.Child("barAndBeatPanel"), "selectAll"); }},
      {"cut in beat", 'B', [](ToolTest& t) { t.SetRow("inBeatInput", 0); }},
      {"vamp count", '@', [](ToolTest& t) { t.Type("4"); }},
      {"marker name", 'E', [](ToolTest& t) { t.Window()->setProperty("strValue", "Verse"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenNew(c.code, 3840 + 480, 3840 + 480);
    Ok();
    ASSERT_FALSE(Window()->property("refusal").toString().isEmpty());
    ASSERT_TRUE(Child("refusalText")->property("visible").toBool());
    c.change(*this);
    EXPECT_EQ(Window()->property("refusal").toString().toStdString(), "");
    EXPECT_FALSE(Child("refusalText")->property("visible").toBool());
  }
}

// [GIVEN] a resolution chosen or stored [WHEN] the range changes [THEN] the box keeps it
// while it is offered, and says so when it is not.
TEST_P(ToolTest, TheClickResolutionStaysWhenTheRangeChanges) {
  const auto Shown = [this] {
    const QVariantList values = Window()->property("clickCountModel").toList();
    const int index = Window()->property("clickCountIndex").toInt();
    return index >= 0 && index < values.size() ? values.at(index).toInt() : 0;
  };
  const auto Notice = [this] { return Window()->property("resolutionNotice").toString().toStdString(); };
  // 4/4 offers 2, 4, 8, 16 and 32 (32nds a click): a quarter is 8.
  OpenNew('L', 2400, 5760);
  Window()->setProperty("clickCountIndex", 2);
  ASSERT_EQ(Shown(), 8);
  SetRow("outBarInput", 5);
  EXPECT_EQ(Shown(), 8);
  // A new in bar passes through the old bar's beats on its way.
  SetRow("inBarInput", 2);
  QMetaObject::invokeMethod(Child("barAndBeatPanel"), "inBeatInputUpdateRequest", Q_ARG(QVariant, 2));
  SetRow("inBeatInput", 0);
  EXPECT_EQ(Shown(), 8);
  EXPECT_EQ(Notice(), "");
  m_target.calls.clear();
  Ok();
  ASSERT_EQ(m_target.calls.size(), 1u);
  EXPECT_NE(m_target.calls[0].find(" int=8"), std::string::npos) << m_target.calls[0];

  // An eighth-note click whose out bar alone changes keeps its count.
  CL::Click eighths(2400, 5760, "L-1", 4);
  m_target.calls.clear();
  OpenEdit(eighths);
  EXPECT_EQ(Shown(), 4);
  SetRow("outBarInput", 5);
  EXPECT_EQ(Shown(), 4);
  EXPECT_EQ(Notice(), "");
  Ok();
  EXPECT_EQ(m_target.calls, (std::vector<std::string>{"startend 2400 9600", "int 4"}));

  // A stored resolution the range does not offer: the first entry, and the window says so
  // until the user picks one.
  CL::Click fifths(2400, 5760, "L-1", 5);
  OpenEdit(fifths);
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(Notice(), ClickToolController::kNotOffered);
  EXPECT_TRUE(Child("resolutionNotice")->property("visible").toBool());
  QMetaObject::invokeMethod(Child("clickCountInput"), "activated", Q_ARG(int, 0));
  EXPECT_EQ(Notice(), "");
}

// [GIVEN] a range tool open on a bar of four beats [WHEN] the Out Beat list opens [THEN]
// it lies inside the window and leaves the In Beat value in sight.
TEST_P(ToolTest, TheOutBeatListLeavesTheInBeatValueInSight) {
  const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  for (char code : {'B', 'M', '@', 'D', 'L'}) {
    SCOPED_TRACE(code);
    OpenNew(code, 1920, 3840);
    auto* window = qobject_cast<QQuickWindow*>(Window());
    auto* inBeat = qobject_cast<QQuickItem*>(Child("inBeatInput"));
    auto* popup = Child("outBeatInput")->property("choices").value<QObject*>();
    ASSERT_TRUE(window && inBeat && popup);
    ASSERT_EQ(Child("outBeatInput")->property("count").toInt(), 4);
    popup->setProperty("visible", true);
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    // Placed once opened, at the next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 10000));
    QCoreApplication::processEvents();
    const QRectF shown = sceneRect(list);
    EXPECT_GE(list->height(), 4 * 40) << "every beat in sight";
    EXPECT_LE(shown.bottom(), window->height());
    EXPECT_FALSE(shown.intersects(sceneRect(inBeat)))
        << "list " << shown.top() << "-" << shown.bottom() << ", in beat " << sceneRect(inBeat).top() << "-"
        << sceneRect(inBeat).bottom() << ", window " << window->height();
    popup->setProperty("visible", false);
  }
}

TEST_P(ToolTest, AMarkerWithoutANameIsRefusedInTheWindow) {
  for (const char* name : {"", "   "}) {
    SCOPED_TRACE(std::string("'") + name + "'");
    m_target.calls.clear();
    OpenNew('E', 3840, 3840);
    Window()->setProperty("strValue", name);
    Ok();
    EXPECT_TRUE(m_target.calls.empty());
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_EQ(Window()->property("refusal").toString(), MarkerToolController::kNoName);
    // Named, the same window makes it.
    Window()->setProperty("strValue", "Verse");
    Ok();
    EXPECT_EQ(m_target.calls.size(), 1u);
    EXPECT_FALSE(Window()->property("visible").toBool());

    CL::Marker marker(3840, "Verse", "E-1");
    m_target.calls.clear();
    OpenEdit(marker);
    Window()->setProperty("strValue", name);
    Ok();
    EXPECT_TRUE(m_target.calls.empty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(Window()->property("visible").toBool());
  }
}

// A marker read from a file with a text past the limit opens shortened; OK with the text
// as shown keeps it whole, and a changed text is what was typed.
TEST_P(ToolTest, AMarkerTextPastTheLimitOpensShortenedAndStaysWhole) {
  const std::string text(CL::kMaxMarkerTextBytes + 10, 'v');
  const std::string shown = CL::ShortenedMarkerText(text);
  for (const auto& [typed, stored] : {std::pair<std::string, std::string>{shown, text}, {"Coda", "Coda"}}) {
    SCOPED_TRACE(typed.substr(0, 8));
    m_target.calls.clear();
    CL::Marker marker(3840, text, "E-1");
    OpenEdit(marker);
    EXPECT_EQ(Window()->property("strValue").toString().toStdString(), shown);
    Window()->setProperty("strValue", QString::fromStdString(typed));
    Ok();
    EXPECT_EQ(m_target.calls, (std::vector<std::string>{"startend 3840 3840", "string " + stored}));
  }
}

TEST_P(ToolTest, AFailedChangeIsToldAndStillRefreshes) {
  m_target.throwFrom = "int";
  CL::Vamp e(1920, 3840, "V-1", 3);
  OpenEdit(e);
  Ok();
  EXPECT_EQ(m_target.calls, std::vector<std::string>{"startend 1920 3840"});
  ASSERT_EQ(m_errors.size(), 1u);
  EXPECT_EQ(m_errors[0], "Edit Failed: The edit could not be completed because: refused by the editor");
  EXPECT_EQ(m_updates, 1);

  m_target.throwFrom = "make";
  OpenNew('B', 1920, 3840);
  Ok();
  EXPECT_EQ(m_errors.size(), 1u);
  // Without an edit controller nothing is handed over and nothing is told.
  CutToolController alone(&m_engine, m_face, nullptr);
  CL::Cut cut(0, 10, "B-1", 0);
  EXPECT_FALSE(alone.addEvent(cut));
  EXPECT_FALSE(alone.editEventIntValue(cut, 1));
}

TEST_P(ToolTest, AnOscCueMovesOnlyWhenTheEditorTookTheMove) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    m_target.calls.clear();
    m_target.throwFrom = refused ? "startend" : "";
    CL::Osc cue(2410, "S-1", CL::OscProperties("/go", "net.1"));
    OpenEdit(cue);
    EXPECT_EQ(Window()->property("networkCurrentIndex").toInt(), 0);
    EXPECT_EQ(Window()->property("strValue").toString(), "/go");
    SetRow("inBarInput", 2);
    SetRow("inBeatInput", 0);
    Ok();
    // The tool keeps its own copy of the cue: the lists' events go at a refresh.
    EXPECT_EQ(cue.start(), 2410u);
    ASSERT_NE(m_tool->editedEvent(), nullptr);
    EXPECT_EQ(m_tool->editedEvent()->start(), refused ? 2410u : 3840u);
    EXPECT_EQ(m_updates, 1);
    EXPECT_EQ(m_errors.size(), refused ? 1u : 0u);
  }
}

// [GIVEN] a tool open on an event of the lists [WHEN] a refresh (a song change from a
// pedal) frees that event before OK [THEN] OK still hands the editor the event it opened.
TEST_P(ToolTest, AnEventFreedWhileTheWindowIsOpenIsStillTheOneChanged) {
  auto cue = std::make_unique<CL::Osc>(2410, "S-1", CL::OscProperties("/go", "net.1"));
  OpenEdit(*cue);
  cue.reset();
  m_target.calls.clear();
  SetRow("inBarInput", 2);
  SetRow("inBeatInput", 0);
  Ok();
  ASSERT_FALSE(m_target.calls.empty());
  EXPECT_EQ(m_target.calls.front(), "startend 3840 3840");
  EXPECT_EQ(m_updates, 1);
}

TEST_P(ToolTest, EffectValuesAreWrittenAsPercentText) {
  CutToolController tool(&m_engine, m_face, &m_target);
  QObject* window = tool.qmlObject();
  ASSERT_NE(window, nullptr);
  // The cut window has none of these properties; give it dynamic ones to read back.
  tool.setSfxProperties(CL::SfxProperties("Thunder", "Stage Left", "fx-1", 7, 0.755f, -1.0f, 0.5f));
  EXPECT_EQ(window->property("name").toString(), "Thunder");
  EXPECT_EQ(window->property("effectIdIndex").toString(), "7");
  EXPECT_EQ(window->property("volume").toString(), "75.5");
  EXPECT_EQ(window->property("pan").toString(), "-100");
  EXPECT_EQ(window->property("reverb").toString(), "50");
}


INSTANTIATE_TEST_SUITE_P(Songs, ToolTest, ::testing::Values(0u, 520u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("StartOnABeat") : std::string("Start40AfterABeat");
                         });

}  // namespace
}  // namespace qarn::qt
