#include "app/shell/musical_app.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSocketNotifier>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/error_log_writer.h"
#include "app/shell/launcher.h"
#include "app/shell/unsaved_edits_recovery.h"
#include "app/shell/velora_player_factory.h"
#include "app/shell/x_structure_events.h"
#include "core/abrupt_end.h"
#include "security/show_content_codec.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"

namespace qarn::qt {
namespace {

// The signal handler writes a byte to the first end; the event loop reads the second.
int g_signalPipe[2] = {-1, -1};
std::once_flag g_signalsInstalled;
// Not a static object: a process ended by exit() on another thread (as Qt ends one
// whose display is gone) would destroy it there, under the event loop.
QSocketNotifier* g_signalNotifier = nullptr;

// A terminal closed (SIGHUP), Ctrl+C or Ctrl+\ in it, a plain kill, a session ending:
// each is a request to close, never a reason to lose the mix or an unsaved edit.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1};

void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing else is safe in a signal handler; the event loop reads the byte.
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
  errno = saved;
}

void InstallTerminationSignalsOnce() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  // A handler that found the socket full must not block: the bytes already there
  // carry the request.
  ::fcntl(g_signalPipe[0], F_SETFL, ::fcntl(g_signalPipe[0], F_GETFL) | O_NONBLOCK);
  sigset_t unblock;
  sigemptyset(&unblock);
  for (const int signal : kTerminationSignals) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    // Started to ignore it (nohup, a background job of a script): it stays ignored.
    if (old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
    sigaddset(&unblock, signal);
  }
  // Started with them blocked: a signal already pending reaches the handler now, and
  // later ones are not held back for ever.
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace

void InstallTerminationSignals() { std::call_once(g_signalsInstalled, InstallTerminationSignalsOnce); }

namespace {

// Signals kept so far and later ones reach `onSignal` from the event loop, until
// StopListening; a signal after that is kept unread, and the program ends in order.
void ListenToTerminationSignals(std::function<void()> onSignal) {
  if (g_signalPipe[1] < 0) {
    return;
  }
  delete g_signalNotifier;
  g_signalNotifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read);
  QObject::connect(g_signalNotifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
    char bytes[64];
    const ssize_t got = ::read(g_signalPipe[1], bytes, sizeof bytes);
    // One byte a signal delivered: two different signals sent back to back are two
    // requests (the second ends a prompt that no one answers), however the reads fall.
    // The same signal sent again before the first is delivered is one to the kernel.
    for (ssize_t i = 0; i < std::max<ssize_t>(got, 1); ++i) {
      onSignal();
    }
  });
}

void StopListeningToTerminationSignals() {
  delete g_signalNotifier;
  g_signalNotifier = nullptr;
}

// How long an end without the window waits for the settings' saves: as long as a close
// that no one can answer waits for them before it ends without them.
constexpr std::chrono::seconds kSavesBeforeAbruptEnd{3};

// Qt's X11 platform ends the process at once (exit(1)) when the connection to the
// display breaks, from whichever thread finds it (the window's, or a render thread in
// the X library), while the program's objects live and its threads run: the process's
// static objects would be destroyed under them, and a signal handled meanwhile would
// open its prompt on a display that is gone. So the program ends here, as a close no one
// answers does as far as it can without the window: every port's notes off, the edits
// not yet in the recovery copy written, the settings and the mix saved within a moment;
// what could not be saved (another copy holds its lock) is said on standard error and by
// the next start. Nothing more runs (exit code 0: nothing is lost unsaid).
[[noreturn]] void EndForLostDisplay() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread found it too, and ends the process.
    for (;;) {
      ::pause();
    }
  }
  std::cerr << "The display is gone: the program ends." << std::endl;
  std::vector<std::string> edits;
  const std::vector<std::string> settings = core::EndAbruptly(kSavesBeforeAbruptEnd, [&] {
    edits = RecoveryCopyKeeper::FlushAllBeforeAbruptEnd(std::chrono::seconds(5));
  });
  for (const std::string& line : edits) {
    std::cerr << line << std::endl;
  }
  for (const std::string& line : settings) {
    std::cerr << line << std::endl;
  }
  std::cout.flush();
  std::cerr.flush();
  ::_exit(0);
}

QtMessageHandler g_previousMessageHandler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  g_previousMessageHandler(type, context, text);
  // Qt's words, on both of its ways, just before it ends the process.
  if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))) {
    EndForLostDisplay();
  }
}

}  // namespace

void GuardedGuiApplication::setExceptionHandler(ExceptionHandler handler) { m_handler = std::move(handler); }

GuardedGuiApplication::GuardedGuiApplication(int& argc, char** argv, ExceptionHandler handler)
    : QGuiApplication(argc, argv), m_handler(std::move(handler)) {}

bool GuardedGuiApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QGuiApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (m_handler) {
      m_handler(e);
    }
    exit(0);
    return false;
  }
}

bool HasConsoleSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--console") == 0) {
      return true;
    }
  }
  return false;
}

MusicalApp::MusicalApp(int& argc, char** argv, std::unique_ptr<PlayerFactory> factory) : QObject(nullptr) {
  // The images, the QML modules and their resources are linked into the program and
  // registered as it loads. The console switch needs no work here (see HasConsoleSwitch).
  (void)HasConsoleSwitch(argc, argv);

  // Before the effect manifest, the current show and its files are read (the program's
  // entry has installed them already; tools that make the application have not).
  InstallTerminationSignals();

  std::string dataDirectory;
  std::string applicationName;
  std::string versionLine;
  bool logged = false;
  const auto logFailure = [&](const std::exception& e) {
    if (logged) {
      return;
    }
    logged = true;
    WriteErrorLogFile(dataDirectory, applicationName, versionLine, e);
  };
  try {
    versionLine = (factory->versionString() + " - " + factory->buildTag()).toStdString();
    // The name first, so that a report of a data folder that cannot be made names the
    // application too.
    applicationName = factory->displayName.toStdString();
    dataDirectory = factory->dataDirectory();

    // Show data and change logs are read plain or enciphered as their first bytes say,
    // and written enciphered, as the show server delivers them.
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);

    // The effect player controller over the active change log's effects, made before
    // the GUI application and kept until the event loop has ended. A broken effect
    // install leaves effects unavailable (one line on standard error); the program runs.
    std::unique_ptr<audio::SfxRepository> sfxRepository = std::make_unique<audio::ChangeLogSfxRepository>();
    audio::SfxPlayerController sfxPlayerController(sfxRepository);

    g_previousMessageHandler = qInstallMessageHandler(OnQtMessage);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    m_application = new GuardedGuiApplication(argc, argv, logFailure);
    m_engine = new QQmlApplicationEngine();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(m_engine, &QQmlEngine::quit, m_application, &QCoreApplication::quit, Qt::DirectConnection);
    ListenToTerminationSignals([this] {
      // A signal that comes as the display goes: no prompt can be shown any more.
      if (DisplayConnectionBroken()) {
        EndForLostDisplay();
      }
      if (m_launcher != nullptr) {
        m_launcher->TerminationSignal();
      } else {
        QCoreApplication::exit(0);
      }
    });
    m_launcher = new Launcher(m_engine, std::move(factory), nullptr);
    QGuiApplication::exec();
    StopListeningToTerminationSignals();
    // Every effect still sounding stops while the application and its audio sinks exist.
    if (auto* effects = audio::SfxPlayerControllerImpl::existing()) {
      effects->ShutDown();
    }
  } catch (const std::exception& e) {
    logFailure(e);
  }
  StopListeningToTerminationSignals();
  if (g_previousMessageHandler != nullptr) {
    qInstallMessageHandler(g_previousMessageHandler);
    g_previousMessageHandler = nullptr;
  }
  // The handler refers to this frame's values.
  if (m_application != nullptr) {
    m_application->setExceptionHandler(nullptr);
  }
}

MusicalApp::~MusicalApp() {
  delete m_launcher;
  m_launcher = nullptr;
  delete m_engine;
  m_engine = nullptr;
  delete m_application;
  m_application = nullptr;
}

VeloraApp::VeloraApp(int& argc, char** argv) : MusicalApp(argc, argv, std::make_unique<VeloraPlayerFactory>()) {}

}  // namespace qarn::qt
