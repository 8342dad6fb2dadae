/*
 * Runs the OSC server, settings and client against real UDP sockets and files. Server tests send
 * raw or built packets to the bound port, spin until the handler's log or the captured standard
 * error shows the result, then compare exact text. The handler is owned by the server, so what it
 * saw is read through a log shared with the test. A valid message sent after bad ones shows that
 * those before it have been dealt with. The last tests exchange packets with oscdump and oscsend
 * and are skipped when these are not installed.
 */
#include "app/osc/osc_server.h"
#include "app/osc/osc_settings.h"
#include "app/osc/osc_udp_client.h"
#include "app/osc/tests/recording_osc_handler.h"
#include "testing/eventually.h"
#include "testing/free_udp_port.h"
#include "testing/log_capture.h"
#include "testing/qt_app_environment.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qarn::osc {
namespace {

using namespace std::string_literals;
using qarn::test::Eventually;

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qarn::test::QtAppEnvironment<>("osc_tests"));
using qarn::test::SpinUntil;

// What the handler saw: every message as "address arg arg", and the calls.
struct Recorder {
  // Shared with every handler made from here, so the test can still read it after the server has
  // taken the handler.
  std::shared_ptr<test::OscCallLog> log = std::make_shared<test::OscCallLog>();
  std::unique_ptr<OscProcInterface> handler() const { return std::make_unique<test::RecordingOscHandler>(log); }
  const std::vector<std::string>& messages() const { return log->messages; }
};

// Redirects standard error while in scope, for the server's drop reports.
class StderrCapture {
 public:
  // m_buffer is declared before m_previous so that it exists by the time this initialiser hands
  // its buffer to std::cerr; swapping the two fields would use it unconstructed.
  StderrCapture() : m_previous(std::cerr.rdbuf(m_buffer.rdbuf())) {}
  // The old buffer must go back before m_buffer is destroyed, or later writes to std::cerr would
  // reach a dead object.
  ~StderrCapture() { std::cerr.rdbuf(m_previous); }
  std::string text() const { return m_buffer.str(); }

 private:
  std::ostringstream m_buffer;
  std::streambuf* m_previous;
};

// A failed open ends only this helper, not the calling test: the ASSERT macros return from the
// function they stand in, which must return void.
void WriteFile(const QString& path, const std::string& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content.data(), static_cast<qint64>(content.size()));
}

using qarn::test::FreeUdpPort;

void SendRaw(const std::string& bytes, quint16 port) {
  QUdpSocket sender;
  ASSERT_EQ(sender.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost, port),
            static_cast<qint64>(bytes.size()));
}

TEST(OscServer, ListensOnLoopbackByDefaultAndHandsMessagesToTheHandler) {
  Recorder recorder;
  qarn::test::LogCapture log;
  {
    OscServer server(0, recorder.handler());
    EXPECT_EQ(server.localAddress(), QHostAddress(QHostAddress::LocalHost));
    ASSERT_NE(server.port(), 0);
    EXPECT_TRUE(log.Contains("****Opening port " + std::to_string(server.port()) + " on 127.0.0.1"));

    // Two datagrams queued together are both handled, in order; trailing bytes are ignored.
    SendRaw(OscUdpClient::buildPacket("/qarn/play").toStdString(), server.port());
    SendRaw(OscUdpClient::buildPacket("/qarn/fadeto -6 2.5").toStdString() + "junk", server.port());
    ASSERT_TRUE(SpinUntil([&] { return recorder.messages().size() == 2; }));
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"/qarn/play", "/qarn/fadeto -6 2.500000"}));
    // The level -6 is in decibels: 10^(-6/20) is 0.501. The seconds come second in the message but
    // first in the recorded call.
    EXPECT_EQ(recorder.log->calls, (std::vector<std::string>{"play(,)", "fadeTo(,,2.500,0.501,0)"}));
  }
  // Counted after the block, as the closing line is written when the server is destroyed.
  EXPECT_EQ(log.Count("****Closing port "), 1u);
}

TEST(OscServer, ListensOnAChosenShowNetworkAddress) {
  // Any non-loopback address of this machine stands in for a show network.
  QHostAddress chosen;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
      chosen = a;
      break;
    }
  }
  if (chosen.isNull()) {
    GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
  }
  // Chosen deliberately, through the settings file.
  qarn::test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("osc_settings.qarn"));
  WriteFile(path, R"({"oscEnabled": true, "oscListenAddress": ")" + chosen.toString().toStdString() +
                      R"(", "oscListenPort": 55037, "version": "1.0"})");
  OscSettings settings;
  settings.load(path);
  Recorder recorder;
  // Only the address is taken from the settings; port 0 replaces the file's 55037, so a busy 55037
  // cannot fail the test.
  OscServer server(0, recorder.handler(), settings.listenAddress());
  EXPECT_EQ(server.localAddress(), chosen);
}

TEST(OscSettings, ReadsTheOptionalListenAddressWithLoopbackAsTheDefault) {
  struct Case {
    std::string content;
    bool enabled;
    int port;
    std::string address;
  };
  // A listen address of the wrong type falls back to loopback while the other values of that file
  // are kept. With version 1.1 even oscEnabled false is ignored, so the defaults show: enabled,
  // port 55037, loopback.
  const std::vector<Case> cases = {
      {R"({"oscEnabled": false, "oscListenPort": 9000, "version": "1.0"})", false, 9000, "127.0.0.1"},
      {R"({"oscEnabled": true, "oscListenAddress": "192.168.7.2", "oscListenPort": 1, "version": "1.0"})", true, 1,
       "192.168.7.2"},
      {R"({"oscEnabled": true, "oscListenAddress": 5, "oscListenPort": 1, "version": "1.0"})", true, 1, "127.0.0.1"},
      // Another version is not read at all.
      {R"({"oscEnabled": false, "oscListenAddress": "0.0.0.0", "version": "1.1"})", true, 55037, "127.0.0.1"},
      {"not json", true, 55037, "127.0.0.1"},
  };
  qarn::test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("osc_settings.qarn"));
  for (const auto& c : cases) {
    WriteFile(path, c.content);
    OscSettings settings;
    settings.load(path);
    EXPECT_EQ(settings.oscEnabled, c.enabled) << c.content;
    EXPECT_EQ(settings.oscListenPort, c.port) << c.content;
    EXPECT_EQ(settings.listenAddress(), QHostAddress(QString::fromStdString(c.address))) << c.content;
  }
  OscSettings missing;
  missing.load(QString::fromStdString(dir.File("absent.qarn")));
  EXPECT_EQ(missing.listenAddress(), QHostAddress(QHostAddress::LocalHost));
}

TEST(OscServer, RefusesAListenAddressThatIsNoAddressRatherThanListeningEverywhere) {
  OscSettings settings;
  settings.oscListenAddress = "192.168.7.300";  // mistyped
  // 300 exceeds 255, the largest value of an IPv4 part, so the text gives a null address, not the
  // loopback default that a missing entry gives.
  EXPECT_TRUE(settings.listenAddress().isNull());
  Recorder recorder;
  try {
    OscServer server(0, recorder.handler(), settings.listenAddress());
    FAIL() << "bound " << server.localAddress().toString().toStdString();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to bind to OSC server port 0: invalid listen address");
  }
}

TEST(OscServer, DropsMalformedDatagramsWithOneReportEach) {
  Recorder recorder;
  OscServer server(0, recorder.handler());
  auto now = std::chrono::steady_clock::now();
  // The throttle reads the test's own time by reference, so adding to now moves its clock without
  // any waiting.
  server.reportThrottle().setClock([&] { return now; });
  StderrCapture errors;
  // The s suffix keeps the embedded NULs. The address and the type string are each padded to four
  // bytes, but the string argument ab has no terminator before the datagram ends.
  SendRaw("/go\0,s\0\0ab"s, server.port());
  // The first report must be out before the clock moves; otherwise both datagrams could be handled
  // in the same second and the second report held back.
  ASSERT_TRUE(SpinUntil([&] { return !errors.text().empty(); }));
  now += std::chrono::seconds(1);  // a second apart: both are told
  SendRaw("#bundle\0"s, server.port());
  // A bare address without a type string is still accepted. Being sent last, it also shows when
  // the bundle before it has been dealt with.
  SendRaw("/qarn/stop\0\0"s, server.port());
  ASSERT_TRUE(SpinUntil([&] { return !recorder.messages().empty(); }));
  EXPECT_EQ(recorder.messages(), std::vector<std::string>{"/qarn/stop"});
  EXPECT_EQ(recorder.log->calls, (std::vector<std::string>{"stop(,)", "stopAllSfx()"}));
  EXPECT_EQ(errors.text(),
            "OSC string is larger than buffer during read of null terminator.\n"
            "OSC Bundle detected. OSC Bundles unsupported at this time.\n");
}

// A flood of bad datagrams and bad commands writes one line a second, and the next
// line, or the closing server, says how many were held back.
TEST(OscServer, BadInputIsReportedAtMostOnceASecondWithACountOfTheRest) {
  // Records the messages but keeps the default report, as the player's handler does.
  struct Handler : OscProcInterface {
    explicit Handler(std::shared_ptr<std::vector<std::string>> seen) : m_seen(std::move(seen)) {}
    void commandReceived(const OscMessage& message) override { m_seen->emplace_back(message.address); }
    std::shared_ptr<std::vector<std::string>> m_seen;
  };
  auto seen = std::make_shared<std::vector<std::string>>();
  const std::string malformed = "#bundle\0"s;
  const std::string tooLoud = OscUdpClient::buildPacket("/qarn/fadeto 700 2").toStdString();
  const std::string marker = OscUdpClient::buildPacket("/qarn/marker").toStdString();
  // Sends a burst, then a marker, and waits until the marker has been handled.
  const auto burst = [&](quint16 port, int bad, bool loudFirst = false) {
    for (int i = 0; i < bad; ++i) {
      // Malformed packets and bad commands alternate; loudFirst swaps which kind takes the even
      // places and so which one is reported first.
      SendRaw((i % 2 == 0) != loudFirst ? malformed : tooLoud, port);
    }
    const size_t markers = std::count(seen->begin(), seen->end(), "/qarn/marker");
    SendRaw(marker, port);
    return SpinUntil(
        [&] { return static_cast<size_t>(std::count(seen->begin(), seen->end(), "/qarn/marker")) > markers; });
  };

  // Outlives the server, whose destructor writes the last count.
  StderrCapture errors;
  {
    OscServer server(0, std::make_unique<Handler>(seen));
    auto now = std::chrono::steady_clock::now();
    server.reportThrottle().setClock([&] { return now; });
    // Of 40 bad datagrams the first is reported and 39 are held. The 2 sent at 999 ms make 41,
    // which the next line at 1000 ms carries. That burst's second datagram and the 5 after it
    // leave 6 for the closing server.
    ASSERT_TRUE(burst(server.port(), 40));
    EXPECT_EQ(errors.text(), "OSC Bundle detected. OSC Bundles unsupported at this time.\n");

    now += std::chrono::milliseconds(999);
    ASSERT_TRUE(burst(server.port(), 2));
    const std::string held = errors.text();
    EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 1);

    now += std::chrono::milliseconds(1);
    ASSERT_TRUE(burst(server.port(), 2, true));  // a bad command first this time
    EXPECT_EQ(errors.text(),
              "OSC Bundle detected. OSC Bundles unsupported at this time.\n"
              "Unable to process OSC command: OSC argument out of range. (41 more OSC errors not shown)\n\n");
    ASSERT_TRUE(burst(server.port(), 5));
  }
  const std::string text = errors.text();
  // The search starts at size minus 2 to step over the final newline, so it finds the end of the
  // line before and the rest is the last line.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "6 more OSC errors not shown\n");
}

TEST(OscServer, APortInUseThrowsAndOpensNothing) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0));
  qarn::test::LogCapture log;
  try {
    OscServer server(holder.localPort(), nullptr);
    FAIL() << "bound a port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Unable to bind to OSC server port " + std::to_string(holder.localPort()) + ": ", 0),
              0u)
        << e.what();
  }
  // The stars begin both the opening and the closing line, so neither may have been written.
  EXPECT_FALSE(log.Contains("****"));
}

TEST(OscUdpClient, SendsOnlyWhatReachesTheSocket) {
  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  OscUdpClient client;
  EXPECT_FALSE(client.send("   ", QHostAddress::LocalHost, receiver.localPort()));
  EXPECT_FALSE(client.send("/qarn/go", QHostAddress(), receiver.localPort()));
  EXPECT_TRUE(client.send("/qarn/go", QHostAddress::LocalHost, receiver.localPort()));
  ASSERT_TRUE(SpinUntil([&] { return receiver.hasPendingDatagrams(); }));
  QByteArray datagram(receiver.pendingDatagramSize(), Qt::Uninitialized);
  receiver.readDatagram(datagram.data(), datagram.size());
  // The 8-character address needs a terminator and padding to a multiple of four, so four NULs
  // bring it to 12 bytes; the empty type string is a comma and three NULs, 16 in all.
  EXPECT_EQ(datagram.toStdString(), "/qarn/go\0\0\0\0,\0\0\0"s);
  EXPECT_FALSE(receiver.hasPendingDatagrams());
}

// Interop with liblo's command-line tools: another implementation must read what
// we write, and we must read what it writes.
class OscInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("oscdump").isEmpty() || QStandardPaths::findExecutable("oscsend").isEmpty()) {
      GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps.sh)";
    }
  }
};

TEST_F(OscInterop, OscdumpPrintsWhatOurClientSends) {
  const quint16 port = FreeUdpPort();
  QProcess dump;
  dump.start("oscdump", {"-L", QString::number(port)});
  ASSERT_TRUE(dump.waitForStarted(10000));
  OscUdpClient client;
  QByteArray output;
  // Each line is "<timestamp> <address> <types> <args...>"; the timestamps are cut off.
  std::vector<std::string> lines;
  const auto printedBoth = [&] {
    for (;;) {
      // Output may end in the middle of a line; the rest stays in the buffer until its newline
      // arrives.
      const qsizetype end = output.indexOf('\n');
      if (end < 0) {
        break;
      }
      const QByteArray line = output.left(end);
      lines.push_back(line.mid(line.indexOf(' ') + 1).toStdString());
      output.remove(0, end + 1);
    }
    // Resending may print a message repeatedly, so each line is looked for anywhere. The trailing
    // space after /qarn/go is where its empty type list would stand.
    return std::find(lines.begin(), lines.end(), "/qarn/go ") != lines.end() &&
           std::find(lines.begin(), lines.end(), "/qarn/cue ifss -6 2.500000 \"door bell\" \"go\"") != lines.end();
  };
  // oscdump binds after it starts; resend until it prints, within the deadline.
  const bool printed = Eventually([&] {
    client.send("/qarn/go", QHostAddress::LocalHost, port);
    client.send("/qarn/cue -6 2.5 \"door bell\" go", QHostAddress::LocalHost, port);
    dump.waitForReadyRead(50);
    output += dump.readAllStandardOutput();
    return printedBoth();
  });
  dump.kill();
  dump.waitForFinished(10000);
  EXPECT_TRUE(printed) << testing::PrintToString(lines);
}

TEST_F(OscInterop, OurServerHandlesWhatOscsendSends) {
  Recorder recorder;
  // Bound before oscsend starts, so that its single datagram has a socket to wait in.
  OscServer server(0, recorder.handler());
  QProcess send;
  send.start("oscsend", {"127.0.0.1", QString::number(server.port()), "/qarn/fadeto", "ifs", "-6", "2.5", "a b"});
  ASSERT_TRUE(send.waitForFinished(10000));
  EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
  ASSERT_TRUE(SpinUntil([&] { return !recorder.messages().empty(); }));
  EXPECT_EQ(recorder.messages(), std::vector<std::string>{"/qarn/fadeto -6 2.500000 a b"});
}

}  // namespace
}  // namespace qarn::osc
