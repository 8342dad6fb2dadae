// CPU an idle main window costs: the built program started on the demo show, left
// alone (nothing plays), measured over N seconds, beside a bare Qt Quick window of
// the same size started the same way in the same run (the baseline: what an idle
// window of the toolkit costs on this display). A window at rest should render
// nothing, so the two should be close.
//
//   xvfb-run -a -s '-screen 0 1366x768x24' idle_window_cpu [--seconds N] [--settle S]
//
// Defaults: 10 seconds measured after 8 seconds to settle (start-up, first frames).
// Each window runs as a child process with a scratch data, cache and runtime folder
// of its own (the demo show installed as the current show, the virtual MIDI backend);
// its CPU is read from /proc (user + system time of all its threads).
//
// Output: one line per window:
//   <name> cpu_s=<CPU seconds> core_percent=<CPU / wall time, in percent of one core>
// and for the program the threads that used more than 10 ms.
//
// The child modes (run by the benchmark itself):
//   idle_window_cpu --bare-window

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/current_show_record.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The main window's minimum size, with a text in the theme's background colour.
constexpr const char* kBareWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1366
    height: 768
    visible: true
    color: "#202020"
    title: "bare"
    Label { anchors.centerIn: parent; text: "An idle window"; color: "silver" }
}
)";

int RunBareWindow(int argc, char** argv) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(kBareWindow);
  if (engine.rootObjects().isEmpty())
    return 1;
  return QGuiApplication::exec();
}

// User + system time of a process (all its threads, also those that ended), or of one
// thread, in seconds, from a /proc stat file.
double CpuSecondsOf(const fs::path& statFile, std::string* name = nullptr) {
  std::ifstream in(statFile);
  std::string line;
  if (!std::getline(in, line))
    return 0.0;
  // The command name is in parentheses and may hold spaces; the fields follow it.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return 0.0;
  if (name != nullptr)
    *name = line.substr(open + 1, close - open - 1);
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // Fields 14 and 15 of the file (utime, stime) are 12 and 13 after the name.
  if (values.size() < 13)
    return 0.0;
  const double ticks = std::stod(values[11]) + std::stod(values[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<int, std::pair<std::string, double>> ThreadTimes(pid_t pid) {
  std::map<int, std::pair<std::string, double>> threads;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
    std::string name;
    const double seconds = CpuSecondsOf(entry.path() / "stat", &name);
    threads[std::stoi(entry.path().filename().string())] = {name, seconds};
  }
  return threads;
}

struct Measurement {
  double cpuSeconds = 0.0;
  double wallSeconds = 0.0;
  bool alive = false;
  std::vector<std::pair<std::string, double>> busiestThreads;
};

// Starts `args` with a scratch data, cache and runtime folder of its own, waits
// `settle`, measures for `seconds`, then ends it.
Measurement MeasureChild(const std::vector<std::string>& args, const fs::path& scratch, double settle, double seconds,
                         const std::string& demoShow) {
  fs::create_directories(scratch / "data");
  fs::create_directories(scratch / "cache");
  fs::create_directories(scratch / "runtime");
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  // The effect manifest is looked up in the first system data folder: keep the machine's out.
  fs::create_directories(scratch / "sys");
  if (!demoShow.empty()) {
    const fs::path data = scratch / "data" / "velora";
    fs::create_directories(data);
    fs::copy(demoShow, data / "harbour_lights", fs::copy_options::recursive);
    qarn::CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(data.string());
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    setenv("XDG_DATA_DIRS", (scratch / "sys").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QARN_MIDI_BACKEND", "virtual", 1);
    const std::string log = (scratch / "output.log").string();
    if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr)
      _exit(126);
    std::vector<char*> argv;
    for (const auto& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Measurement result;
  if (pid < 0)
    return result;
  const fs::path stat = fs::path("/proc") / std::to_string(pid) / "stat";
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const auto threadsBefore = ThreadTimes(pid);
  const double before = CpuSecondsOf(stat);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double after = CpuSecondsOf(stat);
  const auto threadsAfter = ThreadTimes(pid);
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = after - before;
  result.alive = waitpid(pid, nullptr, WNOHANG) == 0;
  for (const auto& [tid, thread] : threadsAfter) {
    const auto earlier = threadsBefore.find(tid);
    const double used = thread.second - (earlier != threadsBefore.end() ? earlier->second.second : 0.0);
    if (used > 0.01)
      result.busiestThreads.emplace_back(thread.first, used);
  }
  std::sort(result.busiestThreads.begin(), result.busiestThreads.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  if (result.alive) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

void Print(const char* name, const Measurement& m) {
  std::printf("%-16s cpu_s=%.2f core_percent=%.1f%s\n", name, m.cpuSeconds,
              m.wallSeconds > 0 ? 100.0 * m.cpuSeconds / m.wallSeconds : 0.0,
              m.alive ? "" : "  (it ended before the measurement did: see its output.log)");
  for (const auto& [thread, seconds] : m.busiestThreads)
    std::printf("    thread %-24s cpu_s=%.2f\n", thread.c_str(), seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-window")
    return RunBareWindow(argc, argv);

  double seconds = 10.0;
  double settle = 8.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--seconds" || arg == "--settle") && i + 1 < argc) {
      (arg == "--seconds" ? seconds : settle) = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: idle_window_cpu [--seconds N] [--settle S]\n");
      return 2;
    }
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "idle_window_cpu: no DISPLAY; run it under xvfb-run -a -s '-screen 0 1366x768x24'\n");
    return 2;
  }
  char pattern[] = "/tmp/qarn-idle-window-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("idle_window_cpu: mkdtemp");
    return 1;
  }
  const fs::path scratch(pattern);
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::printf("idle windows over %.0f s after %.0f s to settle\n", seconds, settle);
  std::fflush(stdout);
  const Measurement bare = MeasureChild({self, "--bare-window"}, scratch / "bare", settle, seconds, {});
  Print("bare_window", bare);
  std::fflush(stdout);
  const Measurement program = MeasureChild({QARN_PROGRAM}, scratch / "program", settle, seconds, QARN_DEMO_SHOW);
  Print("program_window", program);

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return bare.alive && program.alive ? 0 : 1;
}
