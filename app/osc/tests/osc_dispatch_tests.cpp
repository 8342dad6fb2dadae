// The command grammar and the dispatch of remote commands to a recording handler.
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"
#include "app/osc/dispatch/osc_address.h"
#include "app/osc/dispatch/osc_command_dispatcher.h"
#include "app/osc/dispatch/osc_report_throttle.h"
#include "app/osc/tests/recording_osc_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace qarn::osc {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// One datagram with float arguments written bit for bit (the text builder never
// writes NaN or infinities, a remote sender may).
std::string withFloats(const std::string& address, const std::vector<float>& values) {
  std::string out;
  appendOscString(out, address);
  // One f per value after the comma, so the tags match the floats appended below.
  appendOscString(out, "," + std::string(values.size(), 'f'));
  for (const float v : values) {
    appendOscFloat32(out, v);
  }
  return out;
}

struct Dispatched {
  Strings calls;
  Strings errors;
};

// The dispatcher takes ownership of the handler, so the test keeps the shared log to read the
// calls afterwards. The message views bytes, which outlive the dispatch. The count of one is
// checked for failing commands too, so commandReceived has to run before the address is judged.
Dispatched dispatchBytes(const std::string& bytes) {
  auto log = std::make_shared<test::OscCallLog>();
  OscCommandDispatcher dispatcher(std::make_unique<test::RecordingOscHandler>(log));
  size_t used = 0;
  const OscMessage message = OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used);
  dispatcher.dispatch(message);
  EXPECT_EQ(log->messages.size(), 1u) << "commandReceived runs first, once";
  return {log->calls, log->errors};
}

// The temporary packet lives until dispatchBytes returns, long enough for the message that views
// it.
Dispatched dispatchText(const std::string& text) { return dispatchBytes(buildOscPacket(text)); }

// Title and separator as they stand in front of a recorded error; the tests append the message.
const std::string kTitle = "Unable to process OSC command: ";

TEST(OscCommandDispatcher, CallsTheHandlerWithDecodedArgumentsAndDefaults) {
  struct Case {
    std::string text;
    Strings calls;
  };
  // A fade with two arguments truncates its level, so -6.9 gives the gain of -6, 0.501, while
  // volume keeps the fraction and -6.5 gives 0.473. With one argument fadeto uses both defaults,
  // 0.250 and 0.500. Song fades pass seconds on; effect fades pass milliseconds, 2 becoming 2000.
  // An unknown action or an effect command with the wrong number of arguments does nothing and
  // reports nothing.
  const std::vector<Case> cases = {
      {"/qarn/play", {"play(,)"}},
      {"/qarn/show/spring_musical/song/12/play", {"play(spring_musical,12)"}},
      {"/qarn/song/12", {}},
      {"/qarn/", {}},
      {"/qarn/go", {"advance(,)"}},
      {"/qarn/song/3/advance", {"advance(,3)"}},
      {"/qarn/pause", {"pause(,)"}},
      {"/qarn/fadeout", {"fadeOut(,,0.250)"}},
      {"/qarn/fadeout 3", {"fadeOut(,,3.000)"}},
      {"/qarn/fadeout \"3\"", {"fadeOut(,,0.250)"}},
      {"/qarn/fadeto -6 2", {"fadeTo(,,2.000,0.501,0)"}},
      {"/qarn/fadeto -6.9 2", {"fadeTo(,,2.000,0.501,0)"}},
      {"/qarn/fadeto -6", {"fadeTo(,,0.250,0.500,0)"}},
      {"/qarn/volume -6.5", {"setVolume(0.473)"}},
      {"/qarn/show/x/volume", {"setVolume(1.000)"}},
      {"/qarn/show/x/song/2/stop", {"stop(x,2)", "stopAllSfx()"}},
      {"/qarn/event/v12/go", {"advanceEvent(,,v12)"}},
      {"/qarn/sfx/*/stop", {"stopAllSfx()"}},
      {"/qarn/show/x/sfx/door/stop", {"stopSfx(x,door)"}},
      {"/qarn/sfx/door/play", {"playSfx(,door)"}},
      {"/qarn/sfx/door/play 1", {}},
      {"/qarn/sfx/door/fadeto -6 2", {"fadeSfxTo(,door,0.501,2000.000)"}},
      // One argument: the duration is missing and never read.
      {"/qarn/sfx/door/fadeto -6", {}},
      {"/qarn/rewind", {}},
  };
  for (const auto& c : cases) {
    const Dispatched d = dispatchText(c.text);
    EXPECT_EQ(d.calls, c.calls) << c.text;
    // Ignored commands must also stay silent, so an empty call list alone is not enough to pass.
    EXPECT_TRUE(d.errors.empty()) << c.text << ": " << testing::PrintToString(d.errors);
  }
}

TEST(OscCommandDispatcher, ReportsBadCommandsAndAppliesNothing) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The prefix is matched with case and needs its closing slash. In the fourth case y is neither a
  // selector nor the last part, so it cannot be the action. An unknown action is an error for an
  // event, while /qarn/rewind above is simply ignored.
  const std::vector<Case> cases = {
      {"/qarn", "OSC command is too short for processing."},
      {"/QARN/play", "OSC commands to QARN software must start with /qarn/"},
      {"/qarnplay", "OSC commands to QARN software must start with /qarn/"},
      {"/qarn/show/x/y/play", "Unknown OSC command part: y"},
      {"/qarn/event/v12/stop", "Unknown command for OSC event command."},
      {"/qarn/fadeto \"a\" 2", "Parameter does not convert to float32."},
  };
  for (const auto& c : cases) {
    const Dispatched d = dispatchText(c.text);
    EXPECT_TRUE(d.calls.empty()) << c.text;
    EXPECT_EQ(d.errors, Strings{kTitle + c.error}) << c.text;
  }
}

TEST(OscCommandDispatcher, RefusesRemoteNumbersThatAreNotFiniteOrDoNotFit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string bytes;
    Strings calls;
  };
  // Levels up to 12 dB are accepted, a gain of 10^(12/20) = 3.981. fadeto truncates first, so 12.9
  // passes as 12, while volume compares the value as sent and refuses 12.5. NaN and infinities are
  // refused for levels and for times.
  const std::vector<Case> cases = {
      {withFloats("/qarn/fadeto", {nan, 2}), {}},
      {withFloats("/qarn/fadeto", {1e30f, 2}), {}},
      {withFloats("/qarn/fadeto", {-6, nan}), {}},
      {withFloats("/qarn/fadeto", {-6, inf}), {}},
      {withFloats("/qarn/volume", {1e30f}), {}},
      {withFloats("/qarn/volume", {1000}), {}},  // 10^50 is no float gain
      {withFloats("/qarn/volume", {nan}), {}},
      {withFloats("/qarn/fadeout", {-inf}), {}},
      {withFloats("/qarn/fadeout", {nan}), {}},
      {withFloats("/qarn/sfx/door/fadeto", {nan, 1}), {}},
      {withFloats("/qarn/sfx/door/fadeto", {-6, 3e9f}), {}},
      {withFloats("/qarn/sfx/door/fadeto", {1000, 1}), {}},  // 10^50 again
      {withFloats("/qarn/fadeto", {-6, 2}), {"fadeTo(,,2.000,0.501,0)"}},
      // Levels stop at +12 dB: 700 dB would be a gain of 10^35, 300 dB one of 10^15.
      {withFloats("/qarn/fadeto", {700, 2}), {}},
      {withFloats("/qarn/volume", {300}), {}},
      {withFloats("/qarn/fadeto", {13, 2}), {}},
      {withFloats("/qarn/volume", {12.5f}), {}},
      {withFloats("/qarn/sfx/door/fadeto", {13, 1}), {}},
      {withFloats("/qarn/fadeto", {12, 2}), {"fadeTo(,,2.000,3.981,0)"}},
      {withFloats("/qarn/fadeto", {12.9f, 2}), {"fadeTo(,,2.000,3.981,0)"}},  // truncated to 12
      {withFloats("/qarn/volume", {12}), {"setVolume(3.981)"}},
      {withFloats("/qarn/sfx/door/fadeto", {12, 1}), {"fadeSfxTo(,door,3.981,1000.000)"}},
  };
  for (const auto& c : cases) {
    const Dispatched d = dispatchBytes(c.bytes);
    EXPECT_EQ(d.calls, c.calls) << testing::PrintToString(c.bytes);
    // The expected error follows from the expected calls: no call means the range error, one call
    // means none. A command that is ignored without a report therefore does not fit in this table.
    EXPECT_EQ(d.errors, c.calls.empty() ? Strings{kTitle + "OSC argument out of range."} : Strings{})
        << testing::PrintToString(c.bytes);
  }
}

TEST(OscCommandDispatcher, ReportsWhatTheHandlerThrowsAndWithoutAHandlerDoesNothing) {
  // Overrides just what the test needs; the interface has default bodies for the rest,
  // commandReceived among them.
  struct Throwing : OscProcInterface {
    void play(std::string, std::string) override { throw std::runtime_error("no song"); }
    void reportError(std::string message, std::string title) override { reports.push_back(title + ": " + message); }
    Strings reports;
  };
  auto handler = std::make_unique<Throwing>();
  // Taken before the move. The dispatcher owns the handler and lives to the end of the test, so
  // the pointer stays valid.
  Throwing* raw = handler.get();
  OscCommandDispatcher dispatcher(std::move(handler));
  // Kept in a variable because the message views these bytes and is dispatched twice.
  const std::string bytes = buildOscPacket("/qarn/play");
  size_t used = 0;
  const OscMessage m = OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used);
  dispatcher.dispatch(m);
  EXPECT_EQ(raw->reports, Strings{kTitle + "no song"});

  OscCommandDispatcher empty(nullptr);
  empty.dispatch(m);  // nothing to call, nothing thrown
}

// A trailing slash is ignored, but an empty part in the middle throws. Tokens are lower-cased and
// other characters become one underscore per byte: the space, slash and space in the first name
// give three, and the two UTF-8 bytes of the accented letter plus the brace give three as well.
TEST(OscAddress, SplitsSelectorsAndActionAndMakesShowTokens) {
  const OscAddress a = OscAddress::parse("/qarn/show/a/song/1/show/b/sfx/door");
  EXPECT_EQ(a.show, "b");  // a later selector overwrites an earlier one
  EXPECT_EQ(a.song, "1");
  EXPECT_EQ(a.id, "door");
  EXPECT_TRUE(a.isSfx);
  EXPECT_EQ(a.action, "");  // the selector took the last part
  EXPECT_EQ(OscAddress::parse("/qarn/play/").action, "play");
  EXPECT_THROW(OscAddress::parse("/qarn//play"), std::runtime_error);
  EXPECT_EQ(toOscToken("Act 1 / Scene #2"), "act_1___scene__2");
  EXPECT_EQ(toOscToken("Caf\xC3\xA9{x}"), "caf___x_");
  // 10^(-6/20) is 0.501187, the 0.501 seen in the recorded fades.
  EXPECT_NEAR(dbToGain(-6), 0.501187, 1e-6);
}

}  // namespace
}  // namespace qarn::osc

namespace qarn::osc {
namespace {

// Redirects standard error while in scope.
class CerrCapture {
 public:
  CerrCapture() : m_previous(std::cerr.rdbuf(m_buffer.rdbuf())) {}
  // Runs before the members are destroyed, so standard error never points at a dead buffer.
  // Without it, later output would be written through a dangling pointer.
  ~CerrCapture() { std::cerr.rdbuf(m_previous); }
  std::string text() const { return m_buffer.str(); }

 private:
  // Must stay declared before m_previous, whose initializer already installs this buffer; members
  // are built in declaration order.
  std::ostringstream m_buffer;
  std::streambuf* m_previous;
};

TEST(OscReportThrottle, WritesOneReportASecondAndCountsTheRest) {
  // The throttle reads this variable through the lambda, so the test moves time by hand and needs
  // no sleeping.
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  OscReportThrottle throttle([&] { return now; });
  CerrCapture err;
  // The first report is written and the other 999 are held.
  for (int i = 0; i < 1000; ++i) {
    throttle.report("bad " + std::to_string(i));
  }
  // One millisecond short of a second, so this report is held too and the count reaches 1000.
  now += std::chrono::milliseconds(999);
  throttle.report("still held");
  EXPECT_EQ(err.text(), "bad 0\n");
  EXPECT_EQ(throttle.held(), 1000u);
  // Exactly one second after the written report is enough. The next report carries the held count
  // and sets it back to zero; its second argument replaces the usual line end.
  now += std::chrono::milliseconds(1);
  throttle.report("next", "\n\n");
  throttle.flush();  // nothing held: nothing written
  EXPECT_EQ(err.text(), "bad 0\nnext (1000 more OSC errors not shown)\n\n");
  // The clock has not moved since the last written report, so both are held. flush then writes
  // their number without their texts.
  throttle.report("held");
  throttle.report("held");
  throttle.flush();
  EXPECT_EQ(err.text(), "bad 0\nnext (1000 more OSC errors not shown)\n\n2 more OSC errors not shown\n");

  // The handler's default report goes through the throttle once one is set.
  struct Plain : OscProcInterface {};
  // Declared after the throttle, so it is destroyed first and its pointer to the throttle does not
  // dangle.
  Plain handler;
  handler.setReportThrottle(&throttle);
  // Far enough past the last report for the first of the two to be written; the second comes at
  // the same instant and is held.
  now += std::chrono::seconds(5);
  handler.reportError("one", "T");
  handler.reportError("two", "T");
  EXPECT_EQ(throttle.held(), 1u);
  EXPECT_NE(err.text().find("\nT: one\n\n"), std::string::npos);
  EXPECT_EQ(err.text().find("two"), std::string::npos);
}

}  // namespace
}  // namespace qarn::osc
