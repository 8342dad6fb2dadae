// Remote OSC commands: parse, and parse with dispatch to a handler, of typical
// commands by our codec, beside liblo's parse of the same datagrams in the same run
// (the baseline), in ns per message and heap allocations per message; then the time
// from a datagram's arrival on loopback to the handler call through the server, beside
// a bare blocking recv() loop on a plain socket (the machine's own limit).
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"
#include "app/osc/dispatch/osc_command_dispatcher.h"
#include "app/osc/osc_server.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <lo/lo_lowlevel.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// A relaxed count is enough because nothing else is published through it. Being
// constant-initialised, it is ready before any static object's constructor allocates.
std::atomic<long> g_allocations{0};

}  // namespace

// A counting replacement of the global allocator; GCC cannot see that new and
// delete pair through malloc and free here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for a failure, while operator new must give a
  // valid pointer even for size 0. So one byte is asked for.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

// liblo allocates with malloc, which this counter does not see; it counts ours.
const std::vector<std::string>& Datagrams() {
  // Built once, at the first call. The benchmarks fetch their datagram before they read the
  // counter, so this building is not counted. The position in the list is the benchmark's
  // argument: a sixth entry needs DenseRange(0, 5) below.
  static const std::vector<std::string> datagrams = {
      qarn::osc::buildOscPacket("/qarn/play"),
      qarn::osc::buildOscPacket("/qarn/fadeto -6 2.5"),
      qarn::osc::buildOscPacket("/qarn/show/harbour_lights/song/12/play"),
      qarn::osc::buildOscPacket("/qarn/event/v12/go"),
      qarn::osc::buildOscPacket("/qarn/sfx/door/fadeto -6 2"),
  };
  return datagrams;
}

// An OSC packet starts with its address, ended by a NUL, so the cut drops the type tags and
// arguments that follow. Without a NUL, find gives npos and the whole string is the label.
std::string Label(const std::string& datagram) { return datagram.substr(0, datagram.find('\0')); }

// Takes every call and keeps nothing, as a handler that only forwards would.
class SinkHandler : public qarn::osc::OscProcInterface {
 public:
  void play(std::string show, std::string song) override { touch(show, song); }
  // The two fades take their numbers in opposite order: seconds before level here, level before ms
  // in fadeSfxTo.
  void fadeTo(std::string show, std::string song, float seconds, float level, bool) override {
    touch(show, song);
    benchmark::DoNotOptimize(seconds + level);
  }
  void advanceEvent(std::string show, std::string song, std::string id) override {
    touch(show, song);
    benchmark::DoNotOptimize(id.data());
  }
  void fadeSfxTo(std::string show, std::string id, float level, float ms) override {
    touch(show, id);
    benchmark::DoNotOptimize(level + ms);
  }

 private:
  // Passing the data pointers on makes the strings count as used, so the compiler cannot drop the
  // work that filled them.
  static void touch(const std::string& a, const std::string& b) {
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
};

void BM_LibloParse(benchmark::State& state) {
  // A copy, because liblo takes a pointer to non-const data and the list is shared with the other
  // benchmarks.
  std::string datagram = Datagrams()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    int result = 0;
    lo_message message = lo_message_deserialise(datagram.data(), datagram.size(), &result);
    benchmark::DoNotOptimize(message);
    if (message) {
      // Freed inside the timed loop, as our own message is destroyed at the end of each iteration,
      // so both rows include the release.
      lo_message_free(message);
    } else {
      state.SkipWithError("liblo refused the datagram");
      break;
    }
  }
  state.SetLabel(Label(datagram));
}

void BM_QarnParse(benchmark::State& state) {
  const std::string& datagram = Datagrams()[static_cast<size_t>(state.range(0))];
  const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
  const long before = g_allocations.load();
  for (auto _ : state) {
    size_t used = 0;
    qarn::osc::OscMessage message = qarn::osc::OscMessage::parse(bytes, datagram.size(), used);
    benchmark::DoNotOptimize(message);
  }
  // kAvgIterations divides the difference by the iterations: 3000 allocations over 1000 iterations
  // show as 3.
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetLabel(Label(datagram));
}

void BM_QarnParseDispatch(benchmark::State& state) {
  const std::string& datagram = Datagrams()[static_cast<size_t>(state.range(0))];
  const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
  // Made before the counter is read, so setting up the dispatcher and its handler stays out of the
  // figure per message.
  qarn::osc::OscCommandDispatcher dispatcher(std::make_unique<SinkHandler>());
  const long before = g_allocations.load();
  for (auto _ : state) {
    size_t used = 0;
    const qarn::osc::OscMessage message = qarn::osc::OscMessage::parse(bytes, datagram.size(), used);
    dispatcher.dispatch(message);
  }
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetLabel(Label(datagram));
}

// Both ends are included, so 0 to 4 covers the five datagrams, and rows with the same argument in
// the three benchmarks are about the same datagram.
BENCHMARK(BM_LibloParse)->DenseRange(0, 4);
BENCHMARK(BM_QarnParse)->DenseRange(0, 4);
BENCHMARK(BM_QarnParseDispatch)->DenseRange(0, 4);

// --- arrival on loopback to the handler call -------------------------------------------

constexpr int kDatagrams = 2000;
constexpr auto kGap = std::chrono::microseconds(500);

// Each datagram carries its index; the sender notes when it left (on loopback the
// datagram has arrived when sendto returns).
struct LatencyRun {
  std::vector<Clock::time_point> sent = std::vector<Clock::time_point>(kDatagrams);
  // -1 marks a datagram that never reached the receiver; Print drops these before it sorts.
  std::vector<double> micros = std::vector<double>(kDatagrams, -1);
  std::atomic<int> handled{0};
};

class TimingHandler : public qarn::osc::OscProcInterface {
 public:
  explicit TimingHandler(LatencyRun& run) : m_run(run) {}
  void commandReceived(const qarn::osc::OscMessage& message) override {
    // Taken before the argument is read, so the handler's own work is not in the latency.
    const auto now = Clock::now();
    // IndexedDatagrams puts the index as the first argument: "/qarn/show/harbour_lights/go 17"
    // fills micros[17].
    const int i = message.params[0].toInt32();
    m_run.micros[static_cast<size_t>(i)] = std::chrono::duration<double, std::micro>(now - m_run.sent[i]).count();
    // Comes after the write to micros. The release pairs with the acquire in SendAll, which takes
    // the count as the sign that this datagram is finished.
    m_run.handled.fetch_add(1, std::memory_order_release);
  }

 private:
  // The run must outlive the server that owns this handler, so LatencyThroughServer declares it
  // first.
  LatencyRun& m_run;
};

std::vector<std::string> IndexedDatagrams() {
  std::vector<std::string> out;
  for (int i = 0; i < kDatagrams; ++i) {
    out.push_back(qarn::osc::buildOscPacket("/qarn/show/harbour_lights/go " + std::to_string(i)));
  }
  return out;
}

void SendAll(const std::vector<std::string>& datagrams, LatencyRun& run, quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kDatagrams; ++i) {
    const std::string& d = datagrams[static_cast<size_t>(i)];
    // Noted before the call, because the receiver may read it before sendto returns. The latency
    // therefore includes the send itself.
    run.sent[static_cast<size_t>(i)] = Clock::now();
    (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Wait for the handler, so each datagram meets an idle receiver.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    // Datagram i is finished once the count reaches i + 1: for i = 0 the wait ends at 1. The
    // deadline limits the wait for one datagram to a second if it is lost.
    while (run.handled.load(std::memory_order_acquire) <= i && Clock::now() < deadline) {
      std::this_thread::yield();
    }
    // The count rises while the receiver is still busy with the datagram; the pause lets it get
    // back to its wait before the next send.
    std::this_thread::sleep_for(kGap);
  }
  ::close(fd);
}

// Takes the latencies by value, since it filters and sorts them. A negative allocsPerMessage means
// that none were counted, and the column is left out.
void Print(const char* name, std::vector<double> micros, double allocsPerMessage) {
  micros.erase(std::remove(micros.begin(), micros.end(), -1.0), micros.end());
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) {
    std::printf("%s: nothing arrived\n", name);
    return;
  }
  // The position is rounded down: with 2000 latencies p50 is element 999 (0.5 * 1999 = 999.5) and
  // p99 is element 1979.
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
  std::printf("%-36s p50_us=%.1f p99_us=%.1f max_us=%.1f received=%zu/%d", name, at(0.5), at(0.99), micros.back(),
              micros.size(), kDatagrams);
  if (allocsPerMessage >= 0) {
    std::printf(" allocs_per_msg=%.2f", allocsPerMessage);
  }
  std::printf("\n");
}

void LatencyThroughServer(const std::vector<std::string>& datagrams) {
  LatencyRun run;
  qarn::osc::OscServer server(0, std::make_unique<TimingHandler>(run));
  long allocationsBefore = 0;
  std::thread sender([&] { SendAll(datagrams, run, server.port()); });
  // Allocations are counted over the whole run of the receiving thread and the sender
  // (which allocates nothing per datagram).
  allocationsBefore = g_allocations.load();
  QTimer poll;
  // The end is polled for, so the handler does no extra work. Quitting up to 50 ms late does not
  // change the latencies, which are already stored.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (run.handled.load() >= kDatagrams) {
      QCoreApplication::quit();
    }
  });
  poll.start(50);
  // Ends the loop even if datagrams are lost and the count never reaches kDatagrams; the report
  // then shows fewer received.
  QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  // Read before the join and the printing, so their allocations are not counted.
  const long allocations = g_allocations.load() - allocationsBefore;
  sender.join();
  Print("server: arrival -> handler", run.micros, static_cast<double>(allocations) / kDatagrams);
}

// Uses the same sender and datagrams as the server run, but stops the clock straight after recv,
// before the parse. The server's figure also holds the parse and the way to the handler.
void LatencyBareRecv(const std::vector<std::string>& datagrams) {
  LatencyRun run;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  // The port is left at 0, so bind picks a free one and getsockname writes it back into `at` for
  // the sender.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    std::printf("baseline: cannot bind\n");
    return;
  }
  std::thread receiver([&] {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    for (int n = 0; n < kDatagrams; ++n) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      const auto now = Clock::now();
      // After a loss the thread would wait for a datagram that never comes; the shutdown after
      // SendAll wakes it, and this break lets the join return.
      if (got <= 0) {
        break;
      }
      size_t used = 0;
      const auto message = qarn::osc::OscMessage::parse(buffer.data(), static_cast<size_t>(got), used);
      const int i = message.params[0].toInt32();
      run.micros[static_cast<size_t>(i)] = std::chrono::duration<double, std::micro>(now - run.sent[i]).count();
      run.handled.fetch_add(1, std::memory_order_release);
    }
  });
  SendAll(datagrams, run, ntohs(at.sin_port));
  ::shutdown(fd, SHUT_RDWR);
  receiver.join();
  ::close(fd);
  Print("baseline: bare blocking recv()", run.micros, -1);
}

}  // namespace

int main(int argc, char** argv) {
  // The timers and the event loop of the server run need the application object, so it is made
  // first and lives to the end of main.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Built once, ahead of both latency runs, so making the packets falls outside the server run's
  // allocation count. These runs follow whichever benchmarks the command line selects.
  const std::vector<std::string> datagrams = IndexedDatagrams();
  LatencyBareRecv(datagrams);
  LatencyThroughServer(datagrams);
  return 0;
}
