// Remote commands through the dispatcher into the interface over the demo show (a
// recording player behind it), and the change log's OSC cues out to the network.
#include "app/osc/codec/osc_packet.h"
#include "app/osc/dispatch/osc_command_dispatcher.h"
#include "app/osc/osc_server.h"
#include "app/osc/player/qarn_osc_callbacks.h"
#include "app/osc/player/qarn_player_osc_callback.h"
#include "core/events.h"
#include "player_core/tests/interface_fixture.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/qt_app_environment.h"
#include "testing/temp_dir.h"
#include "velora/tests/show_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qarn {
namespace {

using namespace std::string_literals;
using Calls = std::vector<std::string>;
using qarn::test::Eventually;

// Set up before the first test because sockets, the child process and delayed cues below depend on
// a Qt application. Tests that wait for them have to keep its event loop turning, which is why
// they poll with SpinUntil instead of sleeping.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qarn::test::QtAppEnvironment<>("osc_player_tests"));
using qarn::test::SpinUntil;

// Redirects std::cerr for as long as the object lives, so a test creates it just before the
// commands whose messages it checks. Text written straight to the file descriptor is not caught.
class StderrCapture {
 public:
  // Relies on m_buffer being declared before m_previous: members are initialised in declaration
  // order, so the buffer exists by the time its rdbuf is installed. The call returns the old
  // buffer, which is kept for the destructor.
  StderrCapture() : m_previous(std::cerr.rdbuf(m_buffer.rdbuf())) {}
  // Runs before m_buffer is destroyed, so std::cerr never points at a dead buffer.
  ~StderrCapture() { std::cerr.rdbuf(m_previous); }
  std::string text() const { return m_buffer.str(); }

 private:
  std::ostringstream m_buffer;
  std::streambuf* m_previous;
};

class RecordingEffects : public OscEffectPlayer {
 public:
  // Keeps a reference to the test's list, because the object itself is owned by the handler and
  // out of the test's reach. The list must outlive the handler.
  explicit RecordingEffects(Calls& calls) : m_calls(calls) {}
  // Gives 7 for the key door and 0 for every other key. The handler treats 0 as a failed play, so
  // one fake covers both outcomes.
  std::uint64_t play(const std::string& key) override {
    m_calls.push_back("play(" + key + ")");
    return key == "door" ? 7 : 0;
  }
  void stop(const std::string& key) override { m_calls.push_back("stop(" + key + ")"); }
  void stopAll() override { m_calls.push_back("stopAll"); }

 private:
  Calls& m_calls;
};

// The demo show opened by an interface, with the handler behind a dispatcher.
class OscCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the interface opens the show. TearDown removes it last, once the interface
    // has been released.
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    // A copy: what a run saves beside the show never reaches the next.
    std::filesystem::copy(QARN_DEMO_SHOW, show.File("show"), std::filesystem::copy_options::recursive);
    face = std::make_shared<player_test::TestInterface>(show.File("show"), settings.str());
    auto handler =
        std::make_unique<QarnOscCallbacks>(face, face->GetShowName(), std::make_unique<RecordingEffects>(effects));
    // The raw pointer is taken before ownership moves into the dispatcher at the end of SetUp; it
    // serves to connect the signals and is valid until the dispatcher is reset.
    callbacks = handler.get();
    QObject::connect(callbacks, &QarnOscCallbacks::FadeRequested, [this](float ms) { fades.push_back(ms); });
    // Adds three entries, the time, the level and the flag as 0 or 1, where a plain fade adds one.
    // The size of the list therefore shows which signal was emitted.
    QObject::connect(callbacks, &QarnOscCallbacks::FadeToRequested, [this](float ms, float level, bool next) {
      fades.push_back(ms);
      fades.push_back(level);
      fades.push_back(next ? 1 : 0);
    });
    QObject::connect(callbacks, &QarnOscCallbacks::RequestPlayQueudOscEvents, [this] { ++replays; });
    QObject::connect(callbacks, &QarnOscCallbacks::Notification, [this] { ++notices; });
    dispatcher = std::make_unique<osc::OscCommandDispatcher>(std::move(handler));
  }
  void TearDown() override {
    // The dispatcher goes first because its handler holds the interface. The interface is then
    // shut down and released, and the codec is cleared last.
    dispatcher.reset();
    face->Shutdown();
    face.reset();
    qarn::core::SetContentCodec(nullptr);
  }

  // The player calls the command made, with replays and fades cleared first.
  Calls Run(const std::string& text) {
    // Recorded calls, replays and fades start afresh with each command, while effects and notices
    // add up over the whole test. Checks on those two must count every earlier command.
    face->Recorder().ClearCalls();
    replays = 0;
    fades.clear();
    // The text is packed into a real OSC packet and parsed back, so a command takes the same route
    // through the codec as one from the network.
    const std::string bytes = osc::buildOscPacket(text);
    size_t used = 0;
    const osc::OscMessage m =
        osc::OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used);
    dispatcher->dispatch(m);
    // Dispatch runs in this thread, so the calls the command made directly are recorded by now.
    return face->Recorder().Calls();
  }

  // Declared before the interface, so both folders are still there when it is destroyed.
  test::TempDir show;
  test::TempDir settings;
  std::shared_ptr<player_test::TestInterface> face;
  QarnOscCallbacks* callbacks = nullptr;
  std::unique_ptr<osc::OscCommandDispatcher> dispatcher;
  Calls effects;
  std::vector<float> fades;
  int replays = 0;
  int notices = 0;
};

TEST_F(OscCommands, SelectorsChooseTheShowAndTheCurrentSong) {
  EXPECT_EQ(face->GetShowName(), "Harbour Lights");
  // A command naming another show, or a song that is not the current one, makes no player call.
  // The show matches in lower case with an underscore for the space: "Harbour Lights" is addressed
  // as harbour_lights.
  EXPECT_EQ(Run("/qarn/show/other_show/stop"), Calls{});
  EXPECT_EQ(Run("/qarn/song/2/stop"), Calls{});
  EXPECT_FALSE(Run("/qarn/show/harbour_lights/song/1/stop").empty());
  // Stop ends every effect, whatever the selectors said.
  EXPECT_EQ(effects, (Calls{"stopAll", "stopAll", "stopAll"}));
  // One notification per command, including the two whose selectors did not match.
  EXPECT_EQ(notices, 3);
}

TEST_F(OscCommands, PlayRestartsTheCurrentSongOrLoadsTheNamedOne) {
  // Song 1 is already current, so play resets and restarts it, and asks once for the queued OSC
  // cues to be played again.
  const Calls restart = Run("/qarn/song/1/play");
  ASSERT_FALSE(restart.empty());
  EXPECT_EQ(restart.front(), "StopAndReset");
  EXPECT_EQ(restart.back(), "Play");
  EXPECT_EQ(replays, 1);
  const Calls named = Run("/qarn/song/10/play");
  EXPECT_TRUE(std::find(named.begin(), named.end(), "LoadSong(10)") != named.end()) << testing::PrintToString(named);
  EXPECT_EQ(named.back(), "Play");
  EXPECT_EQ(face->GetCurrentSongNumber(), "10");
  // Still 1 and not 2, because Run sets the counter back to zero before each command.
  EXPECT_EQ(replays, 1);

  StderrCapture errors;
  // The missing song is found out before any player call is made, so the song loaded earlier stays
  // untouched.
  EXPECT_EQ(Run("/qarn/song/7/play"), Calls{});
  EXPECT_EQ(errors.text(), "OSC was unable to load and play the specified song number: Song 7 does not exist.\n\n");
  EXPECT_EQ(replays, 0);
}

TEST_F(OscCommands, FadesAreCappedAtTenSecondsAndNeverNegative) {
  // The argument is in seconds and the signal carries milliseconds: 30 becomes 30000 and is capped
  // at 10000. The -2 below is raised to 0.
  Run("/qarn/fadeout 30");
  EXPECT_EQ(fades, std::vector<float>{10000});
  Run("/qarn/fadeout -2");
  EXPECT_EQ(fades, std::vector<float>{0});
  // The arguments are decibels, then seconds. -6 dB gives a level of 10^(-6/20), about 0.501, and
  // 2 seconds give 2000 ms; the final 0 is the flag for moving on, which is off here.
  Run("/qarn/fadeto -6 2");
  ASSERT_EQ(fades.size(), 3u);
  EXPECT_EQ(fades[0], 2000);
  EXPECT_NEAR(fades[1], 0.501, 0.001);
  EXPECT_EQ(fades[2], 0);
  EXPECT_EQ(Run("/qarn/volume -6"), Calls{"SetVolume(0.50,1)"});
}

TEST_F(OscCommands, PauseTwicePausesThenContinuesAndAsksForTheQueuedCues) {
  EXPECT_EQ(Run("/qarn/pause"), Calls{"Pause(0)"});
  EXPECT_EQ(replays, 0);
  // The same command acts on the current state: a paused show continues, and only this way of
  // resuming asks for the queued cues.
  EXPECT_EQ(Run("/qarn/pause"), Calls{"Continue"});
  EXPECT_EQ(replays, 1);
  // Go also continues, but without asking for the queued cues, so replays is 0 after Run's reset.
  EXPECT_EQ(Run("/qarn/go"), Calls{"Continue"});
  EXPECT_EQ(replays, 1);
}

TEST_F(OscCommands, AdvancingToAVampContinuesInsideItAndSeeksToItsEndFromElsewhere) {
  // The song the edit panel shows is the one whose events have ids to name.
  face->GetChangeLogEditor()->SelectSongLogForEditing("1");
  std::string vampId;
  unsigned start = 0;
  unsigned end = 0;
  // Takes the first vamp of the song, so the test follows the demo show's own data and does not
  // fix ids or ticks.
  for (const auto& event : face->GetChangeLogPanelEvents()) {
    if (event->code() == codes::VAMP) {
      vampId = event->EventId();
      start = event->start();
      end = event->end();
      break;
    }
  }
  // Without a vamp, or with an empty one, the positions used below would have no meaning, so the
  // test stops here.
  ASSERT_FALSE(vampId.empty());
  ASSERT_LT(start, end);
  // One tick past the start is inside the vamp. Run clears the recorder first, so this Seek does
  // not appear among the command's calls.
  face->Seek(start + 1);
  EXPECT_EQ(Run("/qarn/event/" + vampId + "/go"), Calls{"Continue"});
  EXPECT_EQ(replays, 0);
  // Places the position past the vamp's end, so reaching the event can no longer mean simply
  // leaving the vamp.
  face->Seek(end + 480);
  const unsigned audioEnd = face->GetSongAudioEndTick("1");
  // Which branch runs depends on the demo show's data. With no audio end the vamp's end counts as
  // past it, and the command moves to the next song instead of seeking.
  if (end < audioEnd) {
    EXPECT_EQ(Run("/qarn/event/" + vampId + "/advance"),
              (Calls{"Pause(0)", "Seek(" + std::to_string(end) + ")", "Continue"}));
    EXPECT_EQ(replays, 1);
  } else {
    // A target at or past the song's audio end moves on, continuing only into an attacca.
    EXPECT_EQ(Run("/qarn/event/" + vampId + "/advance"), Calls{"NextSong"}) << "audio end " << audioEnd;
    EXPECT_EQ(replays, 0);
    // With the attacca set on song 1, moving on is followed by Continue and by a request for the
    // queued cues; without it the next song is selected but not started.
    face->SetAttacca("1", 1);
    EXPECT_EQ(Run("/qarn/event/" + vampId + "/advance"), (Calls{"NextSong", "Continue"}));
    EXPECT_EQ(replays, 1);
  }
  // An unknown event id is ignored without a player call.
  EXPECT_EQ(Run("/qarn/event/no-such-event/go"), Calls{});
}

TEST(OscAdvanceEvent, AnEventBeforeTheAudioEndIsReachedBySeekingAndContinuing) {
  // The demo show is MIDI only (no audio end), so a built song with audio: 8 bars of 4/4.
  player_test::ShowFolder folder;
  const qarn_midi::ShowData data = core::test::BuildShow(2);
  folder.WriteShow(data);
  folder.WriteLog(core::test::BuildChangeLog(data, false), "show-1.0.logdata");
  auto face = std::make_shared<player_test::TestInterface>(folder.show(), folder.settings());
  const std::string song = face->GetCurrentSongNumber();
  // Guards the case under test: the vamp's end at 3840 has to lie before the audio end, or the
  // command would go to the next song instead.
  ASSERT_GT(face->GetSongAudioEndTick(song), 4800u);
  face->GetChangeLogEditor()->SelectSongLogForEditing(song);
  // The vamp runs from tick 1920 to 3840 and has the id v1, which the commands below name.
  face->GetChangeLogEditor()->AddEvent(CL::Vamp(1920, 3840, "v1", 0));
  osc::OscCommandDispatcher dispatcher(std::make_unique<QarnOscCallbacks>(face, face->GetShowName()));
  // Does the same work as Run in the fixture, which this plain test does not use.
  const auto run = [&](const std::string& text) {
    face->Recorder().ClearCalls();
    const std::string bytes = osc::buildOscPacket(text);
    size_t used = 0;
    dispatcher.dispatch(osc::OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used));
    return face->Recorder().Calls();
  };
  // Tick 4800 is past the vamp, so the show pauses, seeks back to the vamp's end at 3840 and
  // continues.
  face->Seek(4800);
  EXPECT_EQ(run("/qarn/event/v1/go"), (Calls{"Pause(0)", "Seek(3840)", "Continue"}));
  // Tick 2400 lies between 1920 and 3840, so the command only continues and lets the vamp run on
  // to its end.
  face->Seek(2400);
  EXPECT_EQ(run("/qarn/event/v1/go"), Calls{"Continue"});
  face->Shutdown();
}

TEST_F(OscCommands, EffectCommandsReachTheEffectPlayerAndAFailedPlayIsReported) {
  StderrCapture errors;
  // Four commands but three recorded effects: the play addressed to another show never reaches the
  // effect player. Only bell returns 0, so only bell is reported.
  Run("/qarn/sfx/door/play");
  Run("/qarn/sfx/bell/play");
  Run("/qarn/show/other/sfx/door/play");
  Run("/qarn/sfx/door/stop");
  EXPECT_EQ(effects, (Calls{"play(door)", "play(bell)", "stop(door)"}));
  EXPECT_EQ(errors.text(), "Unable to process OSC command: Unable to play sfx cue with id bell\n\n");
}

TEST_F(OscCommands, WithoutAnEffectControllerPlayingAnEffectIsReported) {
  StderrCapture errors;
  // This handler is built without an effect player. Playing an effect then takes the same path as
  // a failed play and prints the same message.
  osc::OscCommandDispatcher d(std::unique_ptr<osc::OscProcInterface>(new QarnOscCallbacks(face, "x")));
  const std::string bytes = osc::buildOscPacket("/qarn/sfx/door/play");
  size_t used = 0;
  d.dispatch(osc::OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used));
  EXPECT_EQ(errors.text(), "Unable to process OSC command: Unable to play sfx cue with id door\n\n");
}

TEST_F(OscCommands, DatagramsOnLoopbackDriveTheInterfaceThroughTheServer) {
  face->Recorder().ClearCalls();
  // Port 0 lets the system pick a free port, which the sender reads back from the server. The
  // server gets a handler of its own over the same interface, so the fixture's dispatcher takes no
  // part.
  osc::OscServer server(0, std::make_unique<QarnOscCallbacks>(face, face->GetShowName()));
  QUdpSocket sender;
  for (const char* text : {"/qarn/show/harbour_lights/pause", "/qarn/volume 0"}) {
    const std::string bytes = osc::buildOscPacket(text);
    sender.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost, server.port());
  }
  // The server reads its socket from the event loop, so the test has to keep the loop turning
  // until both commands have arrived.
  ASSERT_TRUE(SpinUntil([&] { return face->Recorder().Calls().size() >= 2; }));
  // A volume of 0 dB is a level of 1.00.
  EXPECT_EQ(face->Recorder().Calls(), (Calls{"Pause(0)", "SetVolume(1.00,1)"}));
}

// --- cues out ------------------------------------------------------------------------------

CL::Osc Cue(const std::string& message, const std::string& network = "") {
  // With an empty network the cue goes to the port the callback was constructed with.
  return CL::Osc(0, "osc.1", CL::OscProperties(message, network));
}

struct Receiver {
  // Binds to a free loopback port. A constructor cannot use ASSERT, so a failed bind is recorded
  // and the test goes on.
  Receiver() { EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0)); }
  quint16 port() const { return socket.localPort(); }
  // Moves whatever has arrived into the received list and returns all of it so far, so polling
  // repeatedly loses nothing and the list keeps arrival order.
  std::vector<std::string> Addresses() {
    while (socket.hasPendingDatagrams()) {
      QByteArray d(socket.pendingDatagramSize(), Qt::Uninitialized);
      socket.readDatagram(d.data(), d.size());
      // An OSC packet starts with its address, ended by a zero byte. Cutting there drops the type
      // tags and the arguments.
      received.push_back(d.left(d.indexOf('\0')).toStdString());
    }
    return received;
  }
  QUdpSocket socket;
  std::vector<std::string> received;
};

TEST(OscCues, EachCueWaitsItsOwnDelaySoAShorterDelayLeavesFirst) {
  Receiver receiver;
  QarnPlayerOscCallback callback(receiver.port());
  int notices = 0;
  QObject::connect(&callback, &QarnPlayerOscCallback::OutgoingNotification, [&] { ++notices; });
  // Sent first but due 500 ms later, so the second cue must overtake it. A single queue that
  // waited out each delay in turn would deliver them the other way round.
  callback.ExecuteEvent(Cue("/light/cue 12"), 500);
  callback.ExecuteEvent(Cue("/sound/go"), 0);
  // Waits for the notifications as well as the datagrams, since the two need not arrive together.
  ASSERT_TRUE(SpinUntil([&] { return receiver.Addresses().size() == 2 && notices == 2; }));
  EXPECT_EQ(receiver.Addresses(), (std::vector<std::string>{"/sound/go", "/light/cue"}));
}

TEST(OscCues, TheEventsNetworkNamesTheDestinationAndOnlyAPlayingShowSends) {
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  {
    test::TempDir settings;
    std::filesystem::copy(QARN_DEMO_SHOW, settings.File("show"), std::filesystem::copy_options::recursive);
    auto face = std::make_shared<player_test::TestInterface>(settings.File("show"), settings.str());
    Receiver desk;
    Receiver own;
    face->GetChangeLogEditor()->UpdateNetworks({CL::NetworkPath("Desk", "NET1", "127.0.0.1", desk.port(), 0)});
    QarnPlayerOscCallback callback(own.port());
    // Through the interface the callback learns whether the show is playing and which destination
    // an id stands for. Without one, as in the test above, it sends straight to its own port.
    callback.setInterface(face);

    callback.ExecuteEvent(Cue("/stopped", "NET1"), 0);  // not playing: nothing leaves
    face->Play();
    callback.ExecuteEvent(Cue("/desk/go", "NET1"), 0);
    StderrCapture errors;
    // No destination has the id NOPE, so the cue falls back to the callback's own port and a
    // message is printed.
    callback.ExecuteEvent(Cue("/own/go", "NOPE"), 0);
    ASSERT_TRUE(SpinUntil([&] { return !desk.Addresses().empty() && !own.Addresses().empty(); }));
    // An exact list also proves that the /stopped cue, addressed to the same desk before playing
    // began, never left.
    EXPECT_EQ(desk.Addresses(), std::vector<std::string>{"/desk/go"});
    EXPECT_EQ(own.Addresses(), std::vector<std::string>{"/own/go"});
    EXPECT_EQ(errors.text(),
              "Unable to fully configure OSC Send command: No such network ID. Using default values "
              "of localhost:" +
                  std::to_string(own.port()) + "\n");
    // The callback lets go of the interface before it is shut down.
    callback.releaseInterface();
    face->Shutdown();
  }
  // The inner block has ended, so the interface and the callback are gone before the codec is
  // removed.
  qarn::core::SetContentCodec(nullptr);
}

// A destination that is no IP address, or whose port does not fit 16 bits, sends
// nothing and says so once per cue; 65536 + the desk's port must not reach the desk.
TEST(OscCues, ADestinationWithoutAnIpAddressOrWithAnImpossiblePortIsRefused) {
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  {
    test::TempDir settings;
    auto face = std::make_shared<player_test::TestInterface>(QARN_DEMO_SHOW, settings.str());
    Receiver desk;
    Receiver own;
    // The wrapped entry would pass a plain cut to 16 bits: with the desk on port 40000 it holds
    // 105536, which cuts down to 40000 and would reach the desk.
    face->GetChangeLogEditor()->UpdateNetworks({
        CL::NetworkPath("Desk", "NET1", "127.0.0.1", desk.port(), 0),
        CL::NetworkPath("Named", "NAME", "desk.local", desk.port(), 0),
        CL::NetworkPath("Wrapped", "WRAP", "127.0.0.1", 65536 + desk.port(), 0),
        CL::NetworkPath("Negative", "NEG", "127.0.0.1", -1, 0),
    });
    QarnPlayerOscCallback callback(own.port());
    callback.setInterface(face);
    face->Play();
    StderrCapture errors;
    for (const char* network : {"NAME", "WRAP", "NEG"}) {
      callback.ExecuteEvent(Cue("/refused", network), 0);
    }
    // A valid cue sent after the three refused ones. Its arrival gives the test a point at which
    // to look for datagrams that should not exist.
    callback.ExecuteEvent(Cue("/desk/go", "NET1"), 0);
    ASSERT_TRUE(SpinUntil([&] { return !desk.Addresses().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(desk.Addresses(), std::vector<std::string>{"/desk/go"});
    // A refused destination does not fall back to the callback's own port, unlike an unknown id.
    EXPECT_TRUE(own.Addresses().empty());
    // One line per refused cue, in the order of the loop, and nothing for the valid one.
    EXPECT_EQ(errors.text(),
              "OSC cue not sent: the network destination NAME has no IP address (\"desk.local\")\n"
              "OSC cue not sent: the network destination WRAP has port " +
                  std::to_string(65536 + desk.port()) +
                  ", outside 1 to 65535\n"
                  "OSC cue not sent: the network destination NEG has port -1, outside 1 to 65535\n");
    callback.releaseInterface();
    face->Shutdown();
  }
  qarn::core::SetContentCodec(nullptr);
}

TEST(OscCues, DestroyingTheCallbackCancelsCuesWaitingOutTheirDelay) {
  Receiver receiver;
  // Declared outside the block because the connected lambda refers to it until the callback is
  // destroyed.
  int notices = 0;
  const auto began = std::chrono::steady_clock::now();
  {
    QarnPlayerOscCallback callback(receiver.port());
    QObject::connect(&callback, &QarnPlayerOscCallback::OutgoingNotification, [&] { ++notices; });
    for (int i = 0; i < 12; ++i) {  // more than the pool runs at once: some still queued
      callback.ExecuteEvent(Cue("/late"), 60000);
    }
  }
  // Each cue has a delay of 60 seconds, so a destructor that waited out even one of them would go
  // past the 20 second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  // Delivers anything still queued in the event loop, so a late send or notification would be
  // counted by the checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(receiver.Addresses().empty());
  EXPECT_EQ(notices, 0);
}

TEST(OscCues, OscdumpPrintsTheCuesWeSend) {
  if (QStandardPaths::findExecutable("oscdump").isEmpty()) {
    GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps.sh)";
  }
  // Binding to port 0 finds a free port. The probe is closed again so that oscdump can bind to
  // that number.
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  const quint16 port = probe.localPort();
  probe.close();
  QProcess dump;
  dump.start("oscdump", {"-L", QString::number(port)});
  ASSERT_TRUE(dump.waitForStarted(10000));
  QarnPlayerOscCallback callback(port);
  QByteArray output;
  // oscdump binds after it starts; send again until it prints, within the deadline.
  const bool printed = Eventually([&] {
    callback.ExecuteEvent(Cue("/eos/cue/12/fire 1 \"warm\""), 0);
    // Waiting up to 50 ms for output also spaces out the repeated sends.
    dump.waitForReadyRead(50);
    // Output may come in pieces and hold several copies of the cue, so it is collected and
    // searched, not compared as a whole. In the expected line, "is" is the type tag pair for an
    // integer and a string.
    output += dump.readAllStandardOutput();
    return output.contains("/eos/cue/12/fire is 1 \"warm\"");
  });
  // oscdump keeps listening until it is killed; waiting for it afterwards makes sure the process
  // has ended before the QProcess is destroyed.
  dump.kill();
  dump.waitForFinished(10000);
  EXPECT_TRUE(printed) << output.toStdString();
}

// --- the product's interface ---------------------------------------------------------------

// Remote play, pause and stop drive the product's interface over the demo show: the
// MIDI reaches the virtual port, and stop silences it.
TEST(OscProductInterface, PlayPauseAndStopDriveTheMidiShow) {
  velora_test::ShowEngine engine;
  Calls effects;
  // The engine owns the show, so this shared pointer has a deleter that does nothing. It is
  // declared after the engine and therefore goes out of scope before it.
  std::shared_ptr<Interface> face(engine.show.get(), [](Interface*) {});
  osc::OscCommandDispatcher dispatcher(
      std::make_unique<QarnOscCallbacks>(face, face->GetShowName(), std::make_unique<RecordingEffects>(effects)));
  auto send = [&](const std::string& text) {
    const std::string bytes = osc::buildOscPacket(text);
    size_t used = 0;
    dispatcher.dispatch(osc::OscMessage::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), used));
  };
  // Masking with 0xF0 removes the channel, so 0x90 to 0x9F all count as note-on. A note-on with
  // velocity 0 means note-off in MIDI and is left out.
  auto noteOns = [&] {
    size_t count = 0;
    for (const auto& event : engine.Sent())
      count += (event.Status() & 0xF0) == 0x90 && event.Data2() > 0;
    return count;
  };

  send("/qarn/show/harbour_lights/song/10/play");
  EXPECT_EQ(engine.show->GetCurrentSongNumber(), "10");
  // Eight notes show that song 10 is really sounding and that play did more than change a state
  // flag.
  ASSERT_TRUE(engine.Run([&] { return noteOns() >= 8; }));
  EXPECT_TRUE(engine.show->GetIsPlaying());

  send("/qarn/pause");
  // The playing state may change a little after the command returns, so it is polled. The next
  // pause must not be sent earlier, because its meaning depends on this state.
  ASSERT_TRUE(qarn::test::Eventually([&] { return !engine.show->GetIsPlaying(); }));
  send("/qarn/pause");  // a second pause continues
  ASSERT_TRUE(qarn::test::Eventually([&] { return engine.show->GetIsPlaying(); }));

  send("/qarn/stop");
  ASSERT_TRUE(qarn::test::Eventually([&] { return !engine.show->GetIsPlaying(); }));
  // Cleared only after the show has stopped, so notes sent while it was playing do not count
  // against the silence check.
  engine.backend.ClearCaptured();
  // Runs the engine on until no timer is pending, with the last argument as a limit, so that notes
  // left over from before the stop would have a chance to appear.
  engine.Run([&] { return engine.timer.Pending().empty(); }, 48);  // a stopped show sends no notes
  EXPECT_EQ(noteOns(), 0u);
}

}  // namespace
}  // namespace qarn
