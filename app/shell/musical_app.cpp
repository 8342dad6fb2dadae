#include "app/shell/musical_app.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "app/shell/error_log_writer.h"
#include "app/shell/launcher.h"
#include "app/shell/velora_player_factory.h"
#include "security/show_content_codec.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"

namespace qarn::qt {
namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; the event loop reads the byte.
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT become the main window's close request, so the program ends as
// when the window is closed (and later asks about unsaved edits first).
class TerminationSignals {
 public:
  // Installed before anything reads show or effect files, so a signal that arrives
  // while they are read (or while the window opens) is kept until the event loop
  // runs and then reaches the close request; the default action would end the
  // program without closing it.
  TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
      return;
    }
    m_installed = true;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    ::sigaction(SIGINT, &action, &m_oldInt);
  }
  // Once the application exists: signals kept so far and later ones reach `onSignal`
  // from the event loop.
  void Listen(std::function<void()> onSignal) {
    if (!m_installed || m_notifier) {
      return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], &byte, 1);
      onSignal();
    });
  }
  ~TerminationSignals() {
    if (!m_installed) {
      return;
    }
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  bool m_installed = false;
  std::unique_ptr<QSocketNotifier> m_notifier;
  struct sigaction m_oldTerm {};
  struct sigaction m_oldInt {};
};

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

  // Before the effect manifest, the current show and its files are read.
  TerminationSignals terminationSignals;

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

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    m_application = new GuardedGuiApplication(argc, argv, logFailure);
    m_engine = new QQmlApplicationEngine();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(m_engine, &QQmlEngine::quit, m_application, &QCoreApplication::quit, Qt::DirectConnection);
    terminationSignals.Listen([this] {
      if (m_launcher != nullptr) {
        m_launcher->ClosingSaveQuery();
      } else {
        QCoreApplication::exit(0);
      }
    });
    m_launcher = new Launcher(m_engine, std::move(factory), nullptr);
    QGuiApplication::exec();
    // Every effect still sounding stops while the application and its audio sinks exist.
    if (auto* effects = audio::SfxPlayerControllerImpl::existing()) {
      effects->ShutDown();
    }
  } catch (const std::exception& e) {
    logFailure(e);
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
