// The whole program on the demo show: the time from process start to the main window's
// first frame that shows the loaded show, offline and with a show server that never
// answers, and the main window's frame intervals while the demo plays with the timeline
// following the playhead. Beside each, in the same run and the same way, a bare Qt Quick
// window of the same size: its first frame from process start, and its frame intervals
// while it keeps drawing (the frame grid the display and the render loop give). During
// the interval measurements both windows are kept drawing, each frame asking for the
// next, so a stall of the GUI or render thread shows even between the playhead's steps.
// Figures only; nothing passes or fails on time.
//
//   program_start_bench [--runs N] [--seconds S]
//
// Run it offscreen (QT_QPA_PLATFORM=offscreen; the default without a DISPLAY) or under a
// virtual X display (xvfb-run -a -s '-screen 0 1600x1000x24', QT_QPA_PLATFORM=xcb).
// Defaults: a cold start and 5 more runs of each first-frame figure, 10 s of playing.
//
// Each window is a child process with a scratch data, cache, config and runtime folder
// of its own: the demo show installed as the current show and the demo's effects as
// installed effects, as ./run.sh does; the virtual MIDI backend, the null audio
// backend. The program child runs the program's own application object exactly as the
// program's main does; a probe installed when its GUI application is made watches the
// windows and reports on a pipe. The parent stamps the clock just before it starts the
// child, so the figure counts the process start, the dynamic loading, Qt's start-up,
// the QML load and the show load. One home per window kind: the first start finds its
// cache folders empty (shaders to compile, the QML cache to fill), as a first start on
// a machine does, and is given on its own as "cold"; the later starts find them filled.
//
// The first frame "of the loaded show" is the first frame synchronised after the banner
// names the first song (the song-loaded event that builds the timeline comes before it).
//
// The silent server: a loopback listener this program owns accepts connections and
// never answers; the show's record points the program at it. The program waits for the
// show server client's time-out, then opens the show on disk.
//
// Output, one line per figure:
//   first_frame_<what>[_cold] runs=N p50_ms=… min_ms=… max_ms=… cpu_p50_ms=… all_ms=…   (goal …)
// cpu_p50_ms: the processor time the process (all its threads) had used by its first
// frame, which a busy machine does not inflate as it does the wall time.
//   frames_<what> seconds=S frames=… p50_ms=… p99_ms=… max_ms=…      (goal …)
//
// The child modes (run by the benchmark itself):
//   program_start_bench --child program|bare --report-fd FD [--play S]

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/current_show_record.h"
#include "app/shell/musical_app.h"
#include "networking_http/network_settings.h"
#include "testing/temp_dir.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CLOCK_MONOTONIC, the same clock in parent and child.
qint64 NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

// ---------------------------------------------------------------------------------------
// The child side.

// The bare window: the main window's size, a text in the theme's background colour.
constexpr const char* kBareWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1366
    height: 768
    visible: true
    color: "#202020"
    title: "bare"
    Label { anchors.centerIn: parent; text: "A bare window"; color: "silver" }
}
)";

struct ChildOptions {
  bool program = false;
  int reportFd = -1;
  double playSeconds = 0.0;
};
ChildOptions g_child;

void Report(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(g_child.reportFd, text.data(), text.size());
}

// Watches the GUI application's windows from its construction on: finds the main window
// (the window with the banner's `songTitle`; any window in the bare mode), stamps the
// first frame of the loaded show and, when asked, plays and records frame intervals.
class Probe : public QObject {
 public:
  // A child of the application, which deletes it.
  Probe() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    (void)event;
    if (m_window == nullptr && watched->isWindowType()) {
      if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
        if (!g_child.program || window->metaObject()->indexOfProperty("songTitle") >= 0)
          hook(window);
      }
    }
    return false;
  }

 private:
  void hook(QQuickWindow* window) {
    m_window = window;
    // On the GUI thread before each frame's synchronisation.
    connect(window, &QQuickWindow::afterAnimating, this, [this] {
      if (!m_loadedOnGui && (!g_child.program || !m_window->property("songTitle").toString().isEmpty()))
        m_loadedOnGui = true;
    });
    // On the render thread (or the GUI thread under the basic loop), the GUI thread waiting.
    connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [this] {
          if (m_loadedOnGui)
            m_syncedLoaded = true;
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, window,
        [this] {
          const qint64 now = NowNs();
          if (m_syncedLoaded && !m_firstFrameSeen.exchange(true)) {
            QMetaObject::invokeMethod(this, [this, now] { onFirstFrame(now); }, Qt::QueuedConnection);
          }
          if (m_recording) {
            std::scoped_lock lock(m_stampsMutex);
            m_stamps.push_back(now);
          }
        },
        Qt::DirectConnection);
  }

  void onFirstFrame(qint64 at) {
    // The processor time of all the process's threads so far: on a busy machine the
    // wall time also counts the turns other programs take.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    Report("first_frame_ns " + std::to_string(at) + " cpu_ms " + std::to_string(cpuMs));
    if (g_child.playSeconds <= 0.0) {
      QCoreApplication::exit(0);
      return;
    }
    if (!g_child.program) {
      startPlaying();
      return;
    }
    // Zoomed in as far as the menu goes, as a user who follows the music closely, so
    // the view scrolls a few times a song: one step at a time, each after the last
    // one's animation.
    auto* zoom = new QTimer(this);
    connect(zoom, &QTimer::timeout, this, [this, zoom] {
      if (m_zoomSteps++ < kZoomSteps) {
        if (auto* menu = m_window->property("menu").value<QObject*>())
          QMetaObject::invokeMethod(menu, "zoomIn");
        return;
      }
      zoom->stop();
      zoom->deleteLater();
      if (auto* timeline = m_window->property("timelineControl").value<QObject*>())
        Report("view_scale " + timeline->property("viewScale").toString().toStdString());
      startPlaying();
    });
    zoom->start(400);
  }

  void startPlaying() {
    m_stamps.reserve(static_cast<std::size_t>(g_child.playSeconds * 1000) + 16);
    // Both windows are kept drawing, each frame asking for the next, as a running
    // animation would: the intervals then show every stall of the GUI or render thread,
    // also between the playhead's steps (the window draws nothing while nothing moves).
    connect(
        m_window, &QQuickWindow::frameSwapped, this, [this] { if (m_recording) m_window->update(); },
        Qt::QueuedConnection);
    m_recording = true;
    m_window->update();
    if (g_child.program) {
      // As the Play button does; Advance leaves the vamps and the caesura, so the
      // playhead walks through the song and the timeline follows it.
      if (!QMetaObject::invokeMethod(m_window, "play"))
        Report("note the window has no play signal");
      auto* advance = new QTimer(this);
      connect(advance, &QTimer::timeout, this, [this] { QMetaObject::invokeMethod(m_window, "continueFlow"); });
      advance->start(2500);
      auto* sample = new QTimer(this);
      connect(sample, &QTimer::timeout, this, [this] {
        m_measures.insert(m_window->property("measure").toString().toStdString());
        if (auto* timeline = m_window->property("timelineControl").value<QObject*>())
          m_viewStarts.insert(timeline->property("viewStart").toInt());
      });
      sample->start(100);
    }
    QTimer::singleShot(static_cast<int>(g_child.playSeconds * 1000), this, [this] {
      m_recording = false;
      if (g_child.program)
        QMetaObject::invokeMethod(m_window, "stop");
      std::vector<qint64> stamps;
      {
        std::scoped_lock lock(m_stampsMutex);
        stamps = m_stamps;
      }
      std::ostringstream line;
      line << "intervals_ms";
      for (std::size_t i = 1; i < stamps.size(); ++i)
        line << ' ' << static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6;
      Report(line.str());
      if (g_child.program) {
        m_measures.erase("");
        Report("bars_shown " + std::to_string(m_measures.size()) + " view_positions " +
               std::to_string(m_viewStarts.size()));
      }
      QCoreApplication::exit(0);
    });
  }

  static constexpr int kZoomSteps = 6;
  int m_zoomSteps = 0;
  QQuickWindow* m_window = nullptr;
  bool m_loadedOnGui = false;
  std::atomic<bool> m_syncedLoaded{false};
  std::atomic<bool> m_firstFrameSeen{false};
  std::atomic<bool> m_recording{false};
  std::mutex m_stampsMutex;
  std::vector<qint64> m_stamps;
  std::set<std::string> m_measures;
  std::set<int> m_viewStarts;
};

// Runs while the GUI application is made, in both child modes.
void InstallProbe() {
  if (g_child.reportFd >= 0)
    new Probe();
}
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int RunBareWindow(int argc, char** argv) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(kBareWindow);
  if (engine.rootObjects().isEmpty())
    return 1;
  return QGuiApplication::exec();
}

// As the program's main.
int RunProgram(char* programName) {
  int argc = 1;
  char* argv[] = {programName, nullptr};
  { qarn::qt::VeloraApp app(argc, argv); }
  return 0;
}

// ---------------------------------------------------------------------------------------
// The parent side.

// A loopback show server that accepts connections and never answers: read what comes,
// say nothing. Its thread is joined by the destructor.
class SilentServer {
 public:
  SilentServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("the silent server cannot listen: ") + std::strerror(errno));
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], "x", 1);
    m_thread.join();
    for (const int fd : m_connections)
      ::close(fd);
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return m_port; }
  int connections() const { return m_accepted.load(); }

 private:
  void serve() {
    while (true) {
      std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
      for (const int fd : m_connections)
        fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
        return;
      if (fds[0].revents != 0)
        return;
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          m_connections.push_back(fd);
          ++m_accepted;
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
          continue;
        char buffer[4096];
        if (::read(fds[i].fd, buffer, sizeof buffer) <= 0) {
          ::close(fds[i].fd);
          m_connections.erase(std::find(m_connections.begin(), m_connections.end(), fds[i].fd));
        }
      }
    }
  }

  int m_listener = -1;
  int m_stop[2] = {-1, -1};
  int m_port = 0;
  std::atomic<int> m_accepted{0};
  std::vector<int> m_connections;  // the server thread's only
  std::thread m_thread;
};

// Says what went wrong and shows the end of the child's output.
void ShowLog(const char* what, const fs::path& home) {
  std::printf("%s; the end of its output (%s):\n", what, (home / "output.log").c_str());
  std::fflush(stdout);
  [[maybe_unused]] const int shown = std::system(("tail -n 20 '" + (home / "output.log").string() + "'").c_str());
}

void Fail(const char* what, const fs::path& home) {
  ShowLog((std::string(what) + ": no figure").c_str(), home);
}

struct ChildResult {
  std::optional<double> firstFrameMs;  // from the parent's stamp before the start
  double cpuMs = 0.0;                  // the child's processor time until then
  std::vector<double> intervals;
  std::string extra;
  bool exitedCleanly = false;
};

// Points the current show's record at a show server (empty: offline).
void SetServer(const fs::path& home, const std::string& serverUrl) {
  qarn::CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", serverUrl}.Save(
      (home / "data/velora").string());
}

// A scratch home for the children: the demo show as the current show (with `serverUrl`
// as its server) and the demo's effects installed, as ./run.sh sets them up.
void PrepareHome(const fs::path& home, const std::string& serverUrl) {
  for (const char* folder : {"data/velora", "cache", "config", "runtime", "sys/qarn_data"})
    fs::create_directories(home / folder);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  fs::copy(QARN_DEMO_SHOW, home / "data/velora/harbour_lights", fs::copy_options::recursive);
  fs::copy(QARN_DEMO_EFFECTS, home / "sys/qarn_data/sfx", fs::copy_options::recursive);
  SetServer(home, serverUrl);
}

// Starts this program in a child mode in `home`, reads its reports until it ends (or
// `limit` passes: then it is killed) and returns what it said.
ChildResult RunChild(const std::string& self, bool program, const fs::path& home, double playSeconds,
                     std::chrono::seconds limit) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> args{self, "--child", program ? "program" : "bare", "--report-fd", std::to_string(report[1])};
  if (playSeconds > 0) {
    args.push_back("--play");
    args.push_back(std::to_string(playSeconds));
  }
  const std::string log = (home / "output.log").string();
  const qint64 started = NowNs();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
    ::setenv("QARN_MIDI_BACKEND", "virtual", 1);
    ::setenv("QARN_AUDIO_BACKEND", "null", 1);
    ::fcntl(report[1], F_SETFD, 0);  // the report pipe survives the exec
    if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr)
      _exit(126);
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(report[1]);
  ChildResult result;
  if (pid < 0) {
    ::close(report[0]);
    return result;
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd{report[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
      continue;
    char buffer[65536];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got <= 0)
      break;  // the child has ended (or closed the pipe)
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitedCleanly = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.exitedCleanly)
    ShowLog(killed ? "a child ran past its limit and was killed" : "a child did not end with exit code 0", home);

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "first_frame_ns") {
      qint64 at = 0;
      words >> at;
      result.firstFrameMs = static_cast<double>(at - started) / 1e6;
      std::string cpu;
      words >> cpu >> result.cpuMs;
    } else if (key == "intervals_ms") {
      double value = 0;
      while (words >> value)
        result.intervals.push_back(value);
    } else if (!key.empty()) {
      result.extra += (result.extra.empty() ? "" : "; ") + line;
    }
  }
  return result;
}


// Wall times from the process start to the first frame, and beside them the processor
// time the process had used by then.
struct FirstFrames {
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  void Add(const ChildResult& child) {
    wallMs.push_back(*child.firstFrameMs);
    cpuMs.push_back(child.cpuMs);
  }
};

void PrintFirstFrames(const char* name, const FirstFrames& frames, const std::string& goal) {
  const std::vector<double>& values = frames.wallMs;
  if (values.empty())
    return;
  std::printf("first_frame_%-16s runs=%zu p50_ms=%.0f min_ms=%.0f max_ms=%.0f cpu_p50_ms=%.0f all_ms=", name,
              values.size(), Percentile(values, 0.5), *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()), Percentile(frames.cpuMs, 0.5));
  for (std::size_t i = 0; i < values.size(); ++i)
    std::printf("%s%.0f", i == 0 ? "" : ",", values[i]);
  std::printf("%s\n", goal.c_str());
  std::fflush(stdout);
}

void PrintIntervals(const char* name, double seconds, const std::vector<double>& intervals, const std::string& goal) {
  std::printf("frames_%-22s seconds=%.0f frames=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f%s\n", name, seconds,
              intervals.size() + 1, Percentile(intervals, 0.5), Percentile(intervals, 0.99),
              intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()), goal.c_str());
  std::fflush(stdout);
}

int RunBenchmark(int runs, double seconds) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string self = fs::canonical("/proc/self/exe").string();
  const qarn::test::TempDir scratch;
  const auto timeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(qarn::networking::GetNetworkSettings().apiTimeout);
  // How long a child may take before it is killed and the figure given up.
  const auto limit = 60s;
  const auto silentLimit = std::chrono::duration_cast<std::chrono::seconds>(timeout) + limit;
  const auto playLimit = limit + std::chrono::seconds(static_cast<int>(seconds));
  bool allClean = true;

  // One home per window: the first start fills its cache folders (compiled shaders, the
  // QML cache) as a first start on a machine does; the later starts find them.
  const fs::path bareHome = scratch.path() / "bare";
  const fs::path programHome = scratch.path() / "program";
  PrepareHome(bareHome, "");
  PrepareHome(programHome, "");

  std::printf("platform %s; first frames from the process start: run 1 with empty cache folders (cold), then %d "
              "runs with them filled\n",
              platform != nullptr ? platform : "(default)", runs);
  std::fflush(stdout);

  // Turn about, so that a busy spell of the machine falls on both.
  FirstFrames bare;
  FirstFrames offline;
  for (int run = 0; run <= runs; ++run) {
    const ChildResult b = RunChild(self, false, bareHome, 0, limit);
    if (b.firstFrameMs)
      bare.Add(b);
    else
      Fail("first_frame_bare_window", bareHome);
    const ChildResult p = RunChild(self, true, programHome, 0, limit);
    if (p.firstFrameMs)
      offline.Add(p);
    else
      Fail("first_frame_offline", programHome);
    allClean = allClean && b.exitedCleanly && p.exitedCleanly;
    if (run == 0) {
      PrintFirstFrames("bare_window_cold", bare, "   (baseline)");
      PrintFirstFrames("offline_cold", offline, "   (goal <= 1500)");
      bare = {};
      offline = {};
    }
  }
  PrintFirstFrames("bare_window", bare, "   (baseline)");
  PrintFirstFrames("offline", offline, "   (goal <= 1500)");

  {
    SilentServer server;
    SetServer(programHome, "http://127.0.0.1:" + std::to_string(server.port()));
    const ChildResult p = RunChild(self, true, programHome, 0, silentLimit);
    SetServer(programHome, "");
    allClean = allClean && p.exitedCleanly;
    if (p.firstFrameMs) {
      char goal[160];
      std::snprintf(goal, sizeof goal, "   (goal <= %lld = the client's time-out %lld + 1500; connections=%d)",
                    static_cast<long long>(timeout.count()) + 1500, static_cast<long long>(timeout.count()),
                    server.connections());
      FirstFrames silent;
      silent.Add(p);
      PrintFirstFrames("silent_server", silent, goal);
    } else {
      Fail("first_frame_silent_server", programHome);
    }
  }

  const ChildResult b = RunChild(self, false, bareHome, seconds, playLimit);
  if (!b.intervals.empty())
    PrintIntervals("bare_window_drawing", seconds, b.intervals, "   (baseline: the frame grid)");
  else
    Fail("frames_bare_window_drawing", bareHome);
  const ChildResult p = RunChild(self, true, programHome, seconds, playLimit);
  if (!p.intervals.empty())
    PrintIntervals("program_playing", seconds, p.intervals, "   (goal p99 <= 34; " + p.extra + ")");
  else
    Fail("frames_program_playing", programHome);
  allClean = allClean && b.exitedCleanly && p.exitedCleanly;
  return allClean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double seconds = 10.0;
  std::string child;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (arg == "--child" && i + 1 < argc) {
      child = argv[++i];
    } else if (arg == "--report-fd" && i + 1 < argc) {
      g_child.reportFd = std::atoi(argv[++i]);
    } else if (arg == "--play" && i + 1 < argc) {
      g_child.playSeconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: program_start_bench [--runs N] [--seconds S]\n");
      return 2;
    }
  }
  if (!child.empty()) {
    g_child.program = child == "program";
    // Nothing the child starts in turn holds the report open.
    if (g_child.reportFd >= 0)
      ::fcntl(g_child.reportFd, F_SETFD, FD_CLOEXEC);
    return g_child.program ? RunProgram(argv[0]) : RunBareWindow(1, argv);
  }
  try {
    return RunBenchmark(runs, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program_start_bench: %s\n", e.what());
    return 1;
  }
}
