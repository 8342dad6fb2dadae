// The two effect cue tools over an installed three-effect manifest (Car and Door
// primary, Bell ambient) and a small built song, offscreen, with their real windows:
// OK is pressed through the window's own accept(), and what reaches the edit controller
// is recorded by a fake.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/content/sfx/tests/sfx_screens_fixture.h"
#include "app/timeline/ambient_sfx_tool_controller.h"
#include "app/timeline/edit_target.h"
#include "app/timeline/primary_sfx_tool_controller.h"
#include "core/events.h"
#include "kit/format.h"

namespace qarn::qt {
namespace {

// Runs the effect cue tools through their QML windows and checks the text lines that reach a
// recording edit target. The fixture writes a song and its change log to a folder, builds a player
// interface over them, and holds one tool at a time. A test opens a tool for a new cue or an
// existing event, sets window properties and combo rows, calls accept, then compares the recorded
// calls, the update count, the errors and the window's own refusal text. The recorder and counters
// outlive each tool, so tests that loop over cases reset what they compare.
std::string Describe(const CL::SfxProperties& p) {
  return kit::format("%s|%s|%s|%d|%.2f|%.2f|%.2f|fade %u %u|rep %d", p.name().c_str(), p.outputPath().c_str(),
                     p.effectId().c_str(), p.effectIdIndex(), static_cast<double>(p.volume()),
                     static_cast<double>(p.pan()), static_cast<double>(p.reverb()), unsigned{p.fadeIn()},
                     unsigned{p.fadeOut()}, p.repeats());
}

// Records what the tools hand over, one line per call; throws from the named operation.
class RecordingTarget : public EditTarget {
 public:
  void onQarnMakeEvent(cmn::QarnEvent& e) override {
    // The check comes before the push, so a refused operation throws without leaving a line in
    // calls.
    Check("make");
    calls.push_back(kit::format("make %c %u %u id=%s ", e.code(), e.start(), e.end(), e.EventId().c_str()) +
                    Describe(e.sfx_properties()));
  }
  void onQarnEditEventStartEndValues(cmn::QarnEvent&, uint32_t start, uint32_t end) override {
    Check("startend");
    calls.push_back(kit::format("startend %u %u", start, end));
  }
  // The string, int, float and OSC overrides skip Check, so throwFrom cannot make them throw. They
  // still leave a line, so a tool that took one of these routes would break the comparisons with
  // the expected calls.
  void onQarnEditEventStringValues(cmn::QarnEvent&, std::string) override { calls.push_back("string"); }
  void onQarnEditEventIntValues(cmn::QarnEvent&, int) override { calls.push_back("int"); }
  void onQarnEditEventFloatValues(cmn::QarnEvent&, float) override { calls.push_back("float"); }
  void EditEventSFXPropertyValues(cmn::QarnEvent&, CL::SfxProperties p) override {
    Check("sfx");
    calls.push_back("sfx " + Describe(p));
    // Describe prints two decimals, which would turn 0.333 into 0.33. The full properties are kept
    // so that a test can compare the floats exactly.
    saved = p;
  }
  void EditEventOscPropertyValues(cmn::QarnEvent&, CL::OscProperties) override { calls.push_back("osc"); }

  std::vector<std::string> calls;
  std::string throwFrom;
  CL::SfxProperties saved;  // of the last change

 private:
  // The operation names passed in here are "make", "startend" and "sfx". The default empty
  // throwFrom matches none of them, so the target accepts everything until a test names one.
  void Check(const std::string& op) {
    if (op == throwFrom)
      throw std::runtime_error("refused by the editor");
  }
};

// One 8-bar 4/4 song at 480 ticks a quarter starting at `start` (0, or 520: 40 ticks
// after bar 1 beat 2), and the installed effects of the test's own.
class SfxCueToolTest : public ::testing::TestWithParam<uint32_t> {
 public:
  // The installed effects are a member, so they are in place before this body runs. The show and
  // its log must both be written before the interface is built over the folder.
  SfxCueToolTest() {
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
  // The tool goes first, while the engine, interface and target it was given are still alive.
  // Objects released through deleteLater would otherwise wait for an event loop that the test does
  // not run, so their deletion is forced here, before the members are destroyed.
  ~SfxCueToolTest() override {
    m_tool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Builds a tool and makes it the fixture's current one, which destroys the tool before it. The
  // returned pointer is therefore good only until the next Make. Signals are counted into
  // m_updates and m_errors, which run on across tools; an error is stored as its title, a colon
  // and its message.
  template <typename T>
  T* Make() {
    auto tool = std::make_unique<T>(&m_engine, m_face, &m_target);
    T* raw = tool.get();
    m_tool = std::move(tool);
    EXPECT_NE(raw->qmlObject(), nullptr);
    QObject::connect(raw, &EditToolController::valuesUpdated, [this] { ++m_updates; });
    QObject::connect(raw, &QmlController::error, [this](const std::string& message, const std::string& title) {
      m_errors.push_back(title + ": " + message);
    });
    return raw;
  }
  // Opens the window for a new cue at the bar and beat of the tick, and only then connects the
  // tool's signals. NewAmbient and OpenEdit keep the same order.
  PrimarySFXToolController* NewPrimary(uint32_t tick) {
    auto* tool = Make<PrimarySFXToolController>();
    tool->onPrimarySFXButtonClicked(m_face->GetBarBeatByTick(tick));
    tool->connectToolSignals();
    return tool;
  }
  AmbientSFXToolController* NewAmbient(uint32_t in, uint32_t out) {
    auto* tool = Make<AmbientSFXToolController>();
    tool->onAmbientSFXButtonClicked(m_face->GetBarBeatByTick(in), m_face->GetBarBeatByTick(out));
    tool->connectToolSignals();
    return tool;
  }
  // Code 'Q' opens the primary tool and any other code the ambient one. The tool gets the event's
  // address, not a copy, so the caller must keep the event alive until it has finished with the
  // window.
  EditToolController* OpenEdit(cmn::QarnEvent& e) {
    if (e.code() == 'Q') {
      Make<PrimarySFXToolController>()->onPrimarySFXEdit(&e);
    } else {
      Make<AmbientSFXToolController>()->onAmbientSFXEdit(&e);
    }
    m_tool->connectToolSignals();
    return m_tool.get();
  }

  // Needs a current tool: m_tool is null until the first Make.
  QObject* Window() const { return m_tool->qmlObject(); }
  void Set(const char* name, const QVariant& value) { Window()->setProperty(name, value); }
  // Rows count from 0, so row 2 of a bar box is bar 3. The box name must be that of an existing
  // child, as the result is used directly.
  void SetRow(const char* box, int row) { m_tool->child(box)->setProperty("currentIndex", row); }
  // A true result means that accept was found and called, not that the window took the values.
  // Tests tell the two apart by the recorded calls, the window's visibility and its refusal text.
  // The assertion leaves only this helper, so the test itself runs on after a failure.
  void Ok() { ASSERT_TRUE(QMetaObject::invokeMethod(Window(), "accept")); }
  // Asks the change log editor directly, which gives an expected id that does not come from the
  // window under test.
  std::string SuggestedId(uint32_t tick, char code) {
    return m_face->GetChangeLogEditor()->GetSuggestedEventIdAtTick(tick, static_cast<uint8_t>(code));
  }

  // Members are destroyed in reverse order, so the tool must stay declared after the effects,
  // folder, interface, engine and target that it relies on.
  qt::test::InstalledEffects m_effects;
  player_test::ShowFolder m_folder;
  std::shared_ptr<player_test::TestInterface> m_face;
  QQmlEngine m_engine;
  RecordingTarget m_target;
  std::unique_ptr<EditToolController> m_tool;
  int m_updates = 0;
  std::vector<std::string> m_errors;
};

// Gives one "name=id" string per row in the model's order, such as "Car=car", so comparing two
// results checks the order as well as the content.
std::vector<std::string> Rows(const SfxListModel& model) {
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    rows.push_back(model.data(model.index(row), SfxListModel::DisplayNameRole).toString().toStdString() + "=" +
                   model.data(model.index(row), SfxListModel::SfxIdRole).toString().toStdString());
  }
  return rows;
}

TEST(SfxCueTools, ListTheManifestsEffectsOrFailWithItsText) {
  // Has an "sfx" array but no ambient one: the primary tool still lists its two effects, while the
  // ambient tool has nothing to offer and must fail.
  const char* noAmbient = R"({"metadata": {"count": 2},
    "sfx": [{"id": "car", "name": "Car", "path": "car.sfx"}, {"id": "door", "name": "Door", "path": "door.sfx"}]})";
  struct Case {
    const char* name;
    std::string manifest;  // empty: none installed
    std::vector<std::string> primary;
    std::string primaryFailure;
    std::vector<std::string> ambient;
    std::string ambientFailure;
  };
  // The primary list ends with the ambient effect, so Bell is row 2 there but row 0 in the ambient
  // list. The effect indexes expected by the tests below follow from this.
  const std::vector<Case> cases = {
      {"three effects", qt::test::kThreeEffects, {"Car=car", "Door=door", "Bell=bell"}, "", {"Bell=bell"}, ""},
      {"no ambient array", noAmbient, {"Car=car", "Door=door"}, "", {}, "No ambient effects available"},
      {"no manifest", "", {}, "Cannot open the manifest file", {}, "Cannot open the manifest file"},
      {"malformed",
       "{\"metadata\": ",
       {},
       "Error parsing sound effects manifest",
       {},
       "Error parsing sound effects manifest"},
  };
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stand before either tool is made, because a manifest that cannot be used is reported by
    // an exception from the tool's constructor.
    qt::test::InstalledEffects effects(c.manifest);
    // Takes a factory and not a finished tool, since the construction that may throw has to happen
    // inside the try block.
    auto check = [&](auto make, const std::vector<std::string>& rows, const std::string& failure,
                     const char* listProperty) {
      try {
        auto tool = make();
        EXPECT_TRUE(failure.empty()) << "made a tool, expected " << failure;
        EXPECT_EQ(Rows(*tool->effectModel()), rows);
        // The window's effect box lists the same model.
        EXPECT_EQ(tool->qmlObject()->property(listProperty).template value<QObject*>(), tool->effectModel());
        EXPECT_EQ(tool->child("effectBox")->property("count").toInt(), static_cast<int>(rows.size()));
      } catch (const std::runtime_error& e) {
        // Also catches a failure nobody expected: the thrown text then differs from the empty
        // string. The comparison is by content, as one side is a std::string.
        EXPECT_EQ(e.what(), failure);
      }
    };
    // Null stands in for the interface and the edit target, as this test only constructs the tools
    // and reads their lists.
    check([&] { return std::make_unique<PrimarySFXToolController>(&engine, nullptr, nullptr); }, c.primary,
          c.primaryFailure, "sfxListModel");
    check([&] { return std::make_unique<AmbientSFXToolController>(&engine, nullptr, nullptr); }, c.ambient,
          c.ambientFailure, "ambientListModel");
  }
  qt::test::InstalledEffects effects;
  PrimarySFXToolController primary(&engine, nullptr, nullptr);
  EXPECT_EQ(primary.soundEffects(), (QVariantList{"car", "door", "bell"}));
  // Reads the list by name, as QML would. An unknown property would give an invalid value and so
  // an empty list, which the size of 3 rules out.
  EXPECT_EQ(primary.property("soundEffects").toList().size(), 3);
}

TEST_P(SfxCueToolTest, ANewCueCarriesTheWindowsValuesOnHundredthsFromTheStartTickOn) {
  const uint32_t start = GetParam();
  struct Case {
    const char* name;
    char code;
    uint32_t in, out;  // the edit bar's range
    // A format whose %s takes the event id, known only once the window is open. The rows that
    // start before the song go through kit::format twice, so they write %%s: with a start of 520
    // the first pass gives "make Q 520 0 id=%s" and the second fills in the id.
    std::string expected;
  };
  // Bar 2 beat 2 is tick 2400, bar 4 beat 1 tick 5760; tick 0 lies before the second
  // song's start, which a new cue is raised to (its out is never moved).
  const std::vector<Case> cases = {
      {"primary", 'Q', 2400, 2400, "make Q 2400 0 id=%s Knock||door|1|0.80|0.30|0.10|fade 0 0|rep 0"},
      {"ambient", 'R', 2400, 5760, "make R 2400 5760 id=%s Knock||bell|0|0.80|0.30|0.10|fade 0 0|rep 0"},
      {"primary before the start", 'Q', 0, 0,
       kit::format("make Q %u 0 id=%%s Knock||door|1|0.80|0.30|0.10|fade 0 0|rep 0", start)},
      {"ambient before the start", 'R', 0, 3840,
       kit::format("make R %u 3840 id=%%s Knock||bell|0|0.80|0.30|0.10|fade 0 0|rep 0", start)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_target.calls.clear();
    // Row 1 of the primary box is Door and row 0 of the ambient box is Bell, which gives "door|1"
    // and "bell|0" in the expected lines. A primary cue has no end of its own, so its end is
    // recorded as 0.
    if (c.code == 'Q') {
      NewPrimary(c.in);
      SetRow("effectBox", 1);
    } else {
      NewAmbient(c.in, c.out);
      SetRow("effectBox", 0);
    }
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_FALSE(Window()->property("isEdit").toBool());
    Set("name", "Knock");
    // The window works in percent and the cue in fractions, so 80, 30 and 10 are recorded as 0.80,
    // 0.30 and 0.10.
    Set("volume", 80);
    Set("pan", 30);
    Set("reverb", 10);
    const std::string id = Window()->property("eventId").toString().toStdString();
    // The id has to belong to the raised tick, not the one clicked: for a cue at 0 in the song
    // that starts at 520, max(0, 520) asks for the suggestion at 520.
    EXPECT_EQ(id, SuggestedId(std::max(c.in, start), c.code));
    Ok();
    // Comparing the whole vector also proves that OK led to one call and no further edits.
    EXPECT_EQ(m_target.calls, std::vector<std::string>{kit::format(c.expected.c_str(), id.c_str())});
    EXPECT_FALSE(Window()->property("visible").toBool());
    EXPECT_TRUE(m_errors.empty());
  }
}

TEST_P(SfxCueToolTest, ACueReopensWithItsValuesAndAnUntouchedOkKeepsItsTicksAndFades) {
  // Cues dragged off the beat (2410 is 10 ticks after bar 2 beat 2); the stored effect
  // index is stale (the manifest has changed since): the effect is found by its id.
  CL::SfxProperties kept("Rain", "", "bell", 0, 0.25f, 0.7f, 0.4f);
  // The fade and the repeat count are never set through the window in this test, so finding 1500
  // and -1 in the recorded line shows that they came over from the stored cue.
  kept.setFadeIn(1500);
  kept.setRepeats(-1);
  struct Case {
    const char* name;
    // A factory, so each case opens an event of its own.
    std::function<std::unique_ptr<cmn::QarnEvent>()> event;
    // Null leaves the window untouched; otherwise this runs between opening the window and
    // pressing OK.
    std::function<void(SfxCueToolTest&)> edit;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"primary untouched",
       [&] { return std::make_unique<CL::Sfx>(2410, "Q-1", kept); },
       nullptr,
       {"startend 2410 2410", "sfx Rain||bell|2|0.25|0.70|0.40|fade 1500 0|rep -1"}},
      {"ambient untouched",
       [&] { return std::make_unique<CL::SfxAmbient>(2410, 5770, "R-1", kept); },
       nullptr,
       {"startend 2410 5770", "sfx Rain||bell|0|0.25|0.70|0.40|fade 1500 0|rep -1"}},
      // An effect no longer installed: none is chosen, and the cue keeps it.
      {"primary with an effect not installed",
       [&] {
         // Index 1 is Door's row in the installed list. A tool that fell back on the index when
         // the id is not found would save "door" here instead of keeping "gone".
         CL::SfxProperties gone = kept;
         gone.setEffectId("gone");
         gone.setEffectIdIndex(1);
         return std::make_unique<CL::Sfx>(2410, "Q-1", gone);
       },
       nullptr,
       {"startend 2410 2410", "sfx Rain||gone|1|0.25|0.70|0.40|fade 1500 0|rep -1"}},
      {"primary moved, louder",
       [&] { return std::make_unique<CL::Sfx>(2410, "Q-1", kept); },
       [](SfxCueToolTest& t) {
         // Rows 2 and 0 are bar 3 beat 1, which is 2 × 1920 = 3840. Choosing a position drops the
         // 10 ticks the cue stood off the beat, and a primary cue hands over the same tick as
         // start and end.
         t.SetRow("inBarInput", 2);
         t.SetRow("inBeatInput", 0);
         t.Set("volume", 100);
       },
       {"startend 3840 3840", "sfx Rain||bell|2|1.00|0.70|0.40|fade 1500 0|rep -1"}},
      {"ambient out moved, another name",
       [&] { return std::make_unique<CL::SfxAmbient>(2410, 5770, "R-1", kept); },
       [](SfxCueToolTest& t) {
         // Rows 4 and 0 are bar 5 beat 1, 4 × 1920 = 7680. Only the out is chosen, so the in must
         // keep its off-beat 2410.
         t.SetRow("outBarInput", 4);
         t.SetRow("outBeatInput", 0);
         t.Set("name", "Storm");
       },
       {"startend 2410 7680", "sfx Storm||bell|0|0.25|0.70|0.40|fade 1500 0|rep -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<cmn::QarnEvent> e = c.event();
    m_target.calls.clear();
    m_updates = 0;
    OpenEdit(*e);
    EXPECT_TRUE(Window()->property("isEdit").toBool());
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_EQ(Window()->property("eventId").toString().toStdString(), e->EventId());
    EXPECT_EQ(Window()->property("name").toString(), "Rain");
    EXPECT_EQ(Window()->property("volume").toInt(), 25);
    EXPECT_EQ(Window()->property("pan").toInt(), 70);
    // The cue whose effect is not installed is left out. For the others the primary window names
    // Bell although the stored index 0 is Car's row, which shows that the lookup went by id.
    if (e->sfx_properties().effectId() == "bell") {
      EXPECT_EQ(Window()->property("effectText").toString(), e->code() == 'Q' ? "Bell" : "");
    }
    if (c.edit)
      c.edit(*this);
    Ok();
    EXPECT_EQ(m_target.calls, c.expected);
    // One OK makes two calls on the target, the ticks and then the properties, but must signal a
    // single update.
    EXPECT_EQ(m_updates, 1);
    EXPECT_TRUE(m_errors.empty());
  }
}

TEST_P(SfxCueToolTest, ARefusedChangeIsToldOnce) {
  CL::SfxAmbient e(2400, 5760, "R-1", CL::SfxProperties("Rain", "", "bell", 0, 1.0f, 0.5f, 0.5f));
  // The recorder throws from the change of ticks, and the tool has to turn that exception into an
  // error signal instead of letting it escape from accept.
  m_target.throwFrom = "startend";
  OpenEdit(e);
  // A later out that the editor refuses.
  SetRow("outBarInput", 5);
  Ok();
  EXPECT_EQ(m_errors.size(), 1u);
  EXPECT_NE(m_errors.front().find("Edit Failed"), std::string::npos) << m_errors.front();
  // The update is still signalled once, even though the editor refused the change.
  EXPECT_EQ(m_updates, 1);
}

TEST_P(SfxCueToolTest, AnAmbientCueThatDoesNotEndAfterItStartsIsRefusedInTheWindow) {
  // On one beat (5:1 to 5:1) and out before in, new and changed.
  for (const auto& [in, out] : std::vector<std::pair<uint32_t, uint32_t>>{{7680, 7680}, {7680, 5760}}) {
    SCOPED_TRACE(kit::format("%u-%u", in, out));
    m_target.calls.clear();
    NewAmbient(in, out);
    Ok();
    EXPECT_TRUE(m_target.calls.empty());
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_EQ(Window()->property("refusal").toString(), EditToolController::kEmptyRange);

    // The second half starts from a valid cue and makes it invalid in the window: the out goes to
    // the first bar and beat, the in to bar 5. The recorder is not cleared in between, so the
    // later check covers both windows.
    CL::SfxAmbient e(2400, 5760, "R-1", CL::SfxProperties("Rain", "", "bell", 0, 1.0f, 0.5f, 0.5f));
    m_updates = 0;
    OpenEdit(e);
    SetRow("outBarInput", 0);
    SetRow("outBeatInput", 0);
    SetRow("inBarInput", 4);
    Ok();
    EXPECT_TRUE(m_target.calls.empty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(Window()->property("visible").toBool());
  }
}

TEST_P(SfxCueToolTest, ACueWithoutANameIsRefusedInTheWindowUntilOneIsTyped) {
  // New and changed, emptied and blank: nothing is handed over, the window stays open
  // and says why; the reason goes as the name is typed, and OK then takes it.
  CL::SfxProperties kept("Rain", "", "bell", 0, 1.0f, 0.5f, 0.5f);
  CL::Sfx knock(2400, "Q-1", kept);
  CL::SfxAmbient rain(2400, 5760, "R-1", kept);
  struct Case {
    const char* name;
    std::function<void(SfxCueToolTest&)> open;
    QString typed;
    // How the first recorded line must begin once a name is given: a new cue is made, while a
    // changed one starts with its ticks.
    std::string taken;
  };
  const std::vector<Case> cases = {
      {"new primary", [](SfxCueToolTest& t) { t.NewPrimary(2400); }, "", "make Q"},
      {"new ambient", [](SfxCueToolTest& t) { t.NewAmbient(2400, 5760); }, "  ", "make R"},
      {"primary emptied", [&](SfxCueToolTest& t) { t.OpenEdit(knock); }, "", "startend"},
      {"ambient blanked", [&](SfxCueToolTest& t) { t.OpenEdit(rain); }, " \t", "startend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_target.calls.clear();
    m_updates = 0;
    c.open(*this);
    Set("name", c.typed);
    Ok();
    EXPECT_TRUE(m_target.calls.empty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(Window()->property("visible").toBool());
    EXPECT_EQ(Window()->property("refusal").toString(), SfxCueToolBase::kNoName);
    // Setting the name must clear the refusal by itself, before OK is pressed again on the same
    // window.
    Set("name", "Storm");
    EXPECT_EQ(Window()->property("refusal").toString(), "");
    Ok();
    // Stops the test here if nothing was recorded, because the next line reads the first call.
    ASSERT_FALSE(m_target.calls.empty());
    // rfind from position 0 is a prefix test. The rest of the line is left out, as it holds the
    // event id and values that this test is not about.
    EXPECT_EQ(m_target.calls.front().rfind(c.taken, 0), 0u) << m_target.calls.front();
    EXPECT_FALSE(Window()->property("visible").toBool());
  }
}

// [GIVEN] a cue's window, new or opened on a cue [WHEN] a volume, pan or reverb is typed
// into its slider's value popup [THEN] a whole percent from 0 to 100 is taken and saved as
// typed; anything else is refused in the popup with the reason, and the value stays.
TEST_P(SfxCueToolTest, ATypedPercentIsTakenAsTypedOrRefusedWithTheReason) {
  CL::SfxProperties kept("Rain", "", "bell", 0, 0.25f, 0.7f, 0.4f);
  CL::Sfx knock(2400, "Q-1", kept);
  CL::SfxAmbient rain(2400, 5760, "R-1", kept);
  struct Case {
    const char* slider;
    // "50.5" lies within the range and "1e2" reads as 100 when parsed as a double, yet both are to
    // be refused, so parsing the text and checking its range would not be enough.
    const char* typed;
    const char* refusal;  // null: taken
  };
  const std::vector<Case> cases = {
      {"volumeSlider", "40", nullptr},
      {"volumeSlider", "0", nullptr},
      {"volumeSlider", "150", "The Volume must be a whole number from 0 to 100."},
      {"volumeSlider", "-1", "The Volume must be a whole number from 0 to 100."},
      {"volumeSlider", "50.5", "The Volume must be a whole number from 0 to 100."},
      {"panSlider", "100", nullptr},
      {"panSlider", "abc", "The Pan must be a whole number from 0 to 100."},
      {"reverbSlider", "", "The Reverb must be a whole number from 0 to 100."},
      {"reverbSlider", "1e2", "The Reverb must be a whole number from 0 to 100."},
  };
  // Both tools, new and edit, with nine inputs each give 36 windows. Each input gets a fresh
  // window, so a value taken in one case cannot affect the next.
  for (char code : {'Q', 'R'}) {
    for (bool edit : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(kit::format("%c %s %s '%s'", code, edit ? "edit" : "new", c.slider, c.typed));
        if (edit)
          OpenEdit(code == 'Q' ? static_cast<cmn::QarnEvent&>(knock) : rain);
        else if (code == 'Q')
          NewPrimary(2400);
        else
          NewAmbient(2400, 5760);
        QObject* slider = m_tool->child(c.slider);
        ASSERT_NE(slider, nullptr);
        const double before = slider->property("value").toDouble();
        auto* popup = slider->property("valuePopup").value<QObject*>();
        popup->setProperty("visible", true);
        // A popup turns visible at once but reports opened only when its opening transition is
        // over, so the test waits for that before it reads the field.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 10000));
        QObject* field = slider->findChild<QObject*>("valueField");
        ASSERT_NE(field, nullptr);
        // The popup opens on the value as it stands, which it takes back unchanged.
        EXPECT_EQ(field->property("text").toString(), QString::number(before));
        field->setProperty("text", QString::fromUtf8(c.typed));
        QVariant taken;
        // The QML function hands its result back as a QVariant. If the call could not be made, the
        // variant would stay invalid and read as false, which fails the cases that expect the
        // value to be taken.
        QMetaObject::invokeMethod(slider, "applyTypedValue", Q_RETURN_ARG(QVariant, taken));
        if (c.refusal != nullptr) {
          EXPECT_FALSE(taken.toBool());
          EXPECT_EQ(popup->property("refusal").toString().toStdString(), c.refusal);
          EXPECT_TRUE(popup->property("visible").toBool());
          EXPECT_EQ(slider->property("value").toDouble(), before);
          // A refusal leaves the popup open, so it is closed by hand before the next case replaces
          // the window.
          popup->setProperty("visible", false);
          continue;
        }
        EXPECT_TRUE(taken.toBool());
        EXPECT_EQ(popup->property("refusal").toString(), "");
        EXPECT_EQ(slider->property("value").toDouble(), QString::fromUtf8(c.typed).toDouble());
      }
    }
  }
}

// [GIVEN] a cue whose volume, pan and reverb are stored finer than whole percent, or
// beyond the sliders' ends (a log made elsewhere) [WHEN] its window is reopened and OK
// pressed untouched [THEN] the stored values are kept, neither rounded to the whole
// percent the window hands back nor brought within 0 to 100; a value moved is saved as
// chosen.
TEST_P(SfxCueToolTest, AnUntouchedOkKeepsEveryStoredPercent) {
  struct Case {
    float volume, pan, reverb;
    // The stored volume in percent, held to the slider's end: 0.755 shows as 75.5, while 1.5 would
    // be 150 and shows as 100.
    double shownVolume;
  };
  for (const Case& c : {Case{0.755f, 0.333f, 0.125f, 75.5}, Case{1.5f, -0.2f, 2.0f, 100.0}}) {
    const CL::SfxProperties stored("Rain", "", "bell", 0, c.volume, c.pan, c.reverb);
    for (char code : {'Q', 'R'}) {
      for (bool moved : {false, true}) {
        SCOPED_TRACE(
            kit::format("%g %c %s", static_cast<double>(c.volume), code, moved ? "volume moved" : "untouched"));
        CL::Sfx knock(2400, "Q-1", stored);
        CL::SfxAmbient rain(2400, 5760, "R-1", stored);
        OpenEdit(code == 'Q' ? static_cast<cmn::QarnEvent&>(knock) : rain);
        EXPECT_EQ(Window()->property("volume").toDouble(), c.shownVolume);
        if (moved)
          Set("volume", 40);
        Ok();
        // Exact float comparison: an untouched 0.755 must not come back as 0.75 or 0.76, nor 1.5
        // as 1.0. When the volume is moved to 40 it is saved as 0.4, while pan and reverb still
        // keep their stored values, even -0.2 and 2.0.
        EXPECT_EQ(m_target.saved.volume(), moved ? 0.4f : c.volume);
        EXPECT_EQ(m_target.saved.pan(), c.pan);
        EXPECT_EQ(m_target.saved.reverb(), c.reverb);
      }
    }
  }
}

// Runs each TEST_P once per start. With 0 a cue at tick 0 stays where it is; 520 makes the raising
// visible, and as it is no multiple of 480 the song also starts off the beat.
INSTANTIATE_TEST_SUITE_P(Starts, SfxCueToolTest, ::testing::Values(0u, 520u));

}  // namespace
}  // namespace qarn::qt
