#include "app/shell/musical_main_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <QUrl>
#include <QVariantMap>

#include <filesystem>
#include <iostream>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/discard_confirmation.h"
#include "app/content/score_view_controller.h"
#include "app/devices/audio_manager_controller.h"
#include "app/devices/mixer_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/osc/osc_manager_controller.h"
#include "app/osc/osc_server.h"
#include "app/osc/player/qarn_osc_callbacks.h"
#include "app/osc/player/qarn_player_osc_callback.h"
#include "app/devices/midi_manager_controller.h"
#include "app/qml/qarn_ui/about_window_controller.h"
#include "app/qml/qarn_ui/control_keys.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/app_settings.h"
#include "app/shell/bar_lookup.h"
#include "app/shell/current_show_record.h"
#include "app/shell/player_factory.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/timeline_controller.h"
#include "audio/volume_type.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/event_observer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "player_core/interface.h"

namespace qarn::qt {

std::pair<QString, QString> SplitBarBeat(const QString& text) {
  // The engine's text is "bar:beat" of any width; cutting fixed widths would show
  // "12:3" as measure "12:3" and beat ":3".
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    return {text.left(colon), text.mid(colon + 1)};
  }
  return {text.left(4), text.right(2)};
}

QString FlowControlColor(const QString& text) {
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("skip"))) {
    return QStringLiteral("#6e3493");
  }
  if (lower.contains(QLatin1String("repeat"))) {
    return QStringLiteral("#DAA520");
  }
  if (lower.contains(QLatin1String("vamp"))) {
    return QStringLiteral("#00BFFF");
  }
  if (lower.contains(QLatin1String("caesura"))) {
    return QStringLiteral("#DC143C");
  }
  return QStringLiteral("#333");
}

namespace {

QVariantMap InitialProperties(const PlayerFactory* factory) {
  return {{"showAlbumArtImage", factory->showAlbumArtImage}, {"showFade", factory->showFade}};
}

float Seconds(int milliseconds) { return static_cast<float>(static_cast<double>(milliseconds) / 1000.0); }

// Ctrl+Q in any window of the main window's (its transient parents lead there) closes the
// main window, and so asks the close question, as the menu's Quit does in the main window:
// the menu's shortcut reaches only the window it is in. Lives as long as the main window.
class QuitKeyInEveryWindow : public QObject {
 public:
  explicit QuitKeyInEveryWindow(QWindow* main) : QObject(main), m_main(main) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || watched == m_main ||
        static_cast<QKeyEvent*>(event)->keyCombination() != QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
      return false;
    }
    for (QWindow* owner = static_cast<QWindow*>(watched)->transientParent(); owner != nullptr;
         owner = owner->transientParent()) {
      if (owner == m_main) {
        m_main->close();
        return true;
      }
    }
    return false;
  }

 private:
  QWindow* m_main;
};

// Alt pressed and let go with no other key or click between, as desktop programs take it,
// opens the menu: the window's "altPressed" is told of the press before anything in the
// window sees it, and its "altAlone" of the release. Alt held for another key (Alt+F,
// Alt+Tab) or a click is no such press. No item sees every key of the window (an open
// popup has its own, and a shortcut takes its key before any item), so the application's
// events are watched: a key a shortcut takes is seen only as the override asked of the
// item with the focus. A press whose release the window never saw (the window manager
// took Alt+Tab) is forgotten when the window loses the keyboard.
class AltAloneOpensTheMenu : public QObject {
 public:
  explicit AltAloneOpensTheMenu(QWindow* main) : QObject(main), m_main(main) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Alt) {
          m_armed = false;
        } else if (event->type() == QEvent::KeyPress && watched == m_main && !key->isAutoRepeat()) {
          m_armed = (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
          if (m_armed)
            QMetaObject::invokeMethod(m_main, "altPressed");
        }
        break;
      }
      case QEvent::KeyRelease:
        if (watched != m_main)
          break;
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt) {
          m_armed = false;
        } else if (m_armed) {
          m_armed = false;
          QMetaObject::invokeMethod(m_main, "altAlone");
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::FocusOut:
      case QEvent::WindowDeactivate:
        if (watched == m_main)
          m_armed = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWindow* m_main;
  bool m_armed = false;
};

}  // namespace

MusicalMainController::MusicalMainController(QQmlEngine* engine, PlayerFactory* factory, const QString& startupStatus)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), nullptr, true, InitialProperties(factory)),
      m_factory(factory),
      m_oscSettings(true, 55037),
      m_startupStatus(startupStatus) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    throw std::runtime_error("The main window could not be created.");
  }
  m_statusText = m_startupStatus;
  if (auto* main = qobject_cast<QWindow*>(window)) {
    new QuitKeyInEveryWindow(main);
    new AltAloneOpensTheMenu(main);
    InstallStopKey(*main, [this] { Stop_(); });
  }
  if (auto* app = QCoreApplication::instance()) {
    InstallControlKeys(*app);
  }
  createEffectManager_();

  // Whoever keeps the unsaved edits (the recovery copy) learns of each change.
  notify::callbackDispatcher.AddCallback(this, notify::names::editModelChangeLogNeedsSave,
                                         [this](const bool& unsaved) { emit UnsavedEditsChanged(unsaved); });

  m_observer = std::make_unique<notify::EventObserver>();
  m_observer->SetCallbackFunc(
      [](int id, int value, const char* text, void* context) {
        static_cast<MusicalMainController*>(context)->postEngineEvent(id, value, text);
      },
      this);
  m_observer->RegisterPageNum(kPageNum);
  m_observer->RegisterPlayhead(kPlayhead);
  m_observer->RegisterPlaybackStarted(kPlaybackStarted);
  m_observer->RegisterPlaybackStopped(kPlaybackStopped);
  m_observer->RegisterPlaybackPaused(kPlaybackPaused);
  m_observer->RegisterPlaybackFading(kPlaybackFading);
  m_observer->RegisterKey(kKey);
  m_observer->RegisterTempo(kTempo);
  m_observer->RegisterMeter(kMeter);
  m_observer->RegisterTransposition(kTransposition);
  m_observer->RegisterTempoScale(kTempoScale);
  m_observer->RegisterVampOn(kVampOn);
  m_observer->RegisterVampOff(kVampOff);
  m_observer->RegisterBarBeat(kBarBeat);
  m_observer->RegisterSongTitle(kSongTitle);
  m_observer->RegisterSongLoaded(kSongLoaded);
  m_observer->RegisterStatusFlowControl(kStatusFlowControl);
  m_observer->RegisterMidiNotification(kMidiNotification);
  m_observer->RegisterLearnedMIDICommand(kLearnedMidiCommand);
  m_observer->RegisterMIDICommandCanceled(kMidiCommandCanceled);
  m_observer->RegisterStatusVolume(kStatusVolume);
  // Settings files that could not be read or saved are told here, not only on the console.
  m_observer->RegisterStatusNotice(kStatusNotice);

  window->setProperty("showMixer", m_factory->showMixer);
  window->setProperty("showScore", m_factory->showScore);

  window->setProperty("title", m_factory->displayName);
  // Read before the show load sets OSC up, which would otherwise bind the default port
  // first (and report it taken) and give the cue bridge the default port; read again
  // below, so that the file's on/off wins over the show load's at start-up.
  if (m_factory->oscEnabled && QFileInfo::exists(oscSettingsPath())) {
    m_oscSettings.load(oscSettingsPath());
  }
  try {
    loadShow();
  } catch (const CL::ChangeLogVersionError&) {
    throw;
  } catch (const std::exception& e) {
    // The window stays open without a player and says why.
    setStatus(QString::fromStdString(e.what()));
  }
  if (m_player == nullptr && m_statusText.isEmpty()) {
    setStatus(QStringLiteral("No show is loaded."));
  }
  window->setProperty("statusText", m_statusText);

  window->setProperty("cornerLogoSource", m_factory->cornerLogoSource);
  createAboutWindow_();
  if (auto* menuItem = window->property("menu").value<QObject*>()) {
    menuItem->setProperty("supportUrl", QStringLiteral(QARN_SUPPORT_URL));
  }
  m_menu = std::make_unique<ResponsiveMenuController>(m_factory->showAudioManager, m_factory->displayName,
                                                      window->property("menu").value<QObject*>(), engine,
                                                      m_factory->oscEnabled);
  m_windowReady = true;
  connectWindowSignals();

  if (m_factory->oscEnabled && QFileInfo::exists(oscSettingsPath())) {
    m_oscSettings.load(oscSettingsPath());
  }
  setUpOsc();
  SetAdminPermission(m_admin);
  connectOscCallbackSignals();
  window->setProperty("oscEnable", m_factory->oscEnabled);

  m_appSettings = AppSettings::Open(generalSettingsPath());
  if (QFileInfo::exists(generalSettingsPath())) {
    m_appSettings->load();
  }
  applyAudioSettings_();
  // The banner starts from the loaded song rather than from blanks.
  if (m_player) {
    m_player->UpdateOnce();
  }
  // For the program's run test: play as soon as the event loop runs, and say when the
  // engine reports that playback started.
  if (qEnvironmentVariable("QARN_PLAY_ON_START") == QLatin1String("1")) {
    connect(this, &MusicalMainController::PlayStarted, this, [] { std::cout << "Playback started" << std::endl; });
    QTimer::singleShot(0, this, &MusicalMainController::Play_);
  }
}

MusicalMainController::~MusicalMainController() {
  // Stop delivery first: pending calls die with this object, running callbacks finish.
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  m_observer.reset();
  releaseTools_();
  if (m_player && !m_player->IsStopped()) {
    m_player->Stop();
  }
  releaseDeviceWindows_();
  m_oscQueue.clear();
  m_appSettings.reset();
  if (m_playerOscCallback) {
    m_playerOscCallback->releaseInterface();
  }
  m_playerOscCallback.reset();
  m_midiManager.reset();
  m_mixerController.reset();
  releaseEditController_();
  releaseShowContent_();
  m_timeline.reset();
  m_editModel.reset();
  m_menu.reset();
  // The effect manager shares the player: it lets go before the player shuts down.
  m_sfxManager.reset();
  // What the interface saves on shut-down is saved here, once.
  if (m_showManager) {
    m_showManager->shutdown();
  }
  // Once: only when no show manager did it. After a failed attempt a second call would
  // return at once (Interface::Shutdown does its work once), so none is made.
  if (m_player && !m_showManager) {
    try {
      m_player->Shutdown();
    } catch (const std::exception& e) {
      std::cerr << "Shutting the player down failed: " << e.what() << std::endl;
    }
  }
  m_oscServer.reset();
  m_showManager.reset();
  m_player.reset();
  m_messageDialog.reset();
}

void MusicalMainController::saveMidiCommands_() {
  if (!m_player) {
    return;
  }
  try {
    // Saved as they are learned, not only at the close: a full disk is told while the
    // user can still free room, and the engine says it on the status line.
    m_player->SaveMidiCommands();
  } catch (const std::exception& e) {
    std::cout << "WARNING: " << e.what() << std::endl;
  }
}

void MusicalMainController::setStatus(const QString& text, bool aboutLoadedLog) {
  if (aboutLoadedLog && !m_loadedLogStatus.contains(text)) {
    m_loadedLogStatus.append(text);
  }
  if (m_statusText.contains(text)) {
    return;
  }
  if (!m_statusText.isEmpty()) {
    m_statusText += "\n";
  }
  m_statusText += text;
  if (QObject* window = qmlObject()) {
    window->setProperty("statusText", m_statusText);
  }
}

void MusicalMainController::dropStatus_(const QString& text) {
  QStringList lines = m_statusText.split(QLatin1Char('\n'));
  if (lines.removeAll(text) == 0) {
    return;
  }
  m_statusText = lines.join(QLatin1Char('\n'));
  if (QObject* window = qmlObject()) {
    window->setProperty("statusText", m_statusText);
  }
}

void MusicalMainController::dropLoadedLogStatus_() {
  if (m_loadedLogStatus.isEmpty()) {
    return;
  }
  QStringList lines = m_statusText.split(QLatin1Char('\n'));
  lines.removeIf([this](const QString& line) { return m_loadedLogStatus.contains(line); });
  m_loadedLogStatus.clear();
  m_statusText = lines.join(QLatin1Char('\n'));
  if (QObject* window = qmlObject()) {
    window->setProperty("statusText", m_statusText);
  }
}

void MusicalMainController::showDialog(const std::string& message, const std::string& title, int type) {
  // Say, "Files Were Updated" right after "Upgrade to Edit": the user must still read why
  // editing is off.
  if (type != static_cast<int>(DialogType::Error) && showsError_()) {
    m_pendingDialogs.push_back({message, title, type});
    return;
  }
  openDialog_(message, title, type);
}

void MusicalMainController::showDialogAfterOthers(const std::string& message, const std::string& title, int type) {
  const auto* shown = m_messageDialog ? qobject_cast<const QWindow*>(m_messageDialog->qmlObject()) : nullptr;
  if ((shown != nullptr && shown->isVisible()) || !m_pendingDialogs.empty()) {
    m_pendingDialogs.push_back({message, title, type});
    return;
  }
  openDialog_(message, title, type);
}

void MusicalMainController::openDialog_(const std::string& message, const std::string& title, int type) {
  m_messageDialog.reset();
  m_messageDialog =
      std::make_unique<DialogController>(message, title, static_cast<DialogType>(type), qmlObject(), engine());
  m_messageDialogType = type;
  if (auto* window = qobject_cast<QWindow*>(m_messageDialog->qmlObject())) {
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible && !m_pendingDialogs.empty()) {
        // Not inside the closing window's own signal: the next one replaces it.
        QMetaObject::invokeMethod(
            this, [this] { showPendingDialog_(); }, Qt::QueuedConnection);
      }
    });
  }
}

bool MusicalMainController::showsError_() const {
  if (!m_messageDialog || m_messageDialogType != static_cast<int>(DialogType::Error)) {
    return false;
  }
  const auto* window = qobject_cast<const QWindow*>(m_messageDialog->qmlObject());
  return window != nullptr && window->isVisible();
}

void MusicalMainController::showPendingDialog_() {
  if (m_pendingDialogs.empty() || showsError_()) {
    return;
  }
  PendingDialog next = std::move(m_pendingDialogs.front());
  m_pendingDialogs.pop_front();
  openDialog_(next.message, next.title, next.type);
}

void MusicalMainController::onError(const std::string& message, const std::string& title) {
  std::cerr << title << ": " << message << std::endl;
  showDialog(message, title, static_cast<int>(DialogType::Error));
}

void MusicalMainController::onInformation(const std::string& message, const std::string& title) {
  showDialog(message, title, static_cast<int>(DialogType::Info));
}

QString MusicalMainController::settingsDirectory() const { return m_factory->showDataPath(); }

QString MusicalMainController::generalSettingsPath() const {
  return QDir(settingsDirectory()).filePath(QStringLiteral("general_settings.qarn"));
}

QString MusicalMainController::oscSettingsPath() const {
  return QDir(settingsDirectory()).filePath(QStringLiteral("osc_settings.qarn"));
}

void MusicalMainController::connectWindowSignals() {
  if (!m_windowReady) {
    return;
  }
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  const auto unique = Qt::UniqueConnection;
  connect(window, SIGNAL(play()), this, SLOT(Play_()), unique);
  connect(window, SIGNAL(stop()), this, SLOT(Stop_()), unique);
  connect(window, SIGNAL(pause()), this, SLOT(PauseToggleSlot_()), unique);
  connect(window, SIGNAL(fade(int)), this, SLOT(Fade_(int)), unique);
  connect(window, SIGNAL(continueFlow()), this, SLOT(ContinueFlow_()), unique);
  connect(window, SIGNAL(nextSong()), this, SLOT(NextSong_()), unique);
  connect(window, SIGNAL(prevSong()), this, SLOT(PrevSong_()), unique);
  connect(window, SIGNAL(jumpToBar(QString)), this, SLOT(JumpToBar_(QString)), unique);
  connect(this, SIGNAL(PlayStarted()), window, SIGNAL(playStarted()), unique);
  connect(this, SIGNAL(Stopped()), window, SIGNAL(stopped()), unique);
  connect(this, SIGNAL(Paused()), window, SIGNAL(paused()), unique);
  connect(this, SIGNAL(Fading()), window, SIGNAL(fading()), unique);
  connect(this, SIGNAL(JumpToBarResult(bool)), window, SIGNAL(jumpToBarResult(bool)), unique);
  connect(this, &MusicalMainController::FadeComplete, this, &MusicalMainController::FadeComplete_, unique);
  if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
    connect(quickWindow, &QQuickWindow::closing, this, &MusicalMainController::Closing, unique);
  }
  connect(this, SIGNAL(AdminPermissionSet(bool)), window, SIGNAL(setAdminPermission(bool)), unique);
  if (m_menu) {
    ResponsiveMenuController* menu = m_menu.get();
    connect(this, &MusicalMainController::AdminPermissionSet, menu, &ResponsiveMenuController::SetAdminPermission,
            unique);
    connect(menu, &ResponsiveMenuController::StopRequested, this, &MusicalMainController::Stop_, unique);
    connectMidiManagerSignals_();
    connect(menu, &ResponsiveMenuController::ZoomInRequested, this, &MusicalMainController::ZoomInRequested_, unique);
    connect(menu, &ResponsiveMenuController::ZoomOutRequested, this, &MusicalMainController::ZoomOutRequested_, unique);
    connect(menu, &ResponsiveMenuController::PlayPauseRequested, this, &MusicalMainController::PauseToggleSlot_,
            unique);
    connect(menu, &ResponsiveMenuController::ContinuePlayRequested, this, &MusicalMainController::ContinuePlay_,
            unique);
    // Each request runs before the queue is emptied (two connections, in this order).
    connect(menu, &ResponsiveMenuController::JumpToBarStartRequested, this,
            &MusicalMainController::JumpToBarStartRequested, unique);
    connect(menu, &ResponsiveMenuController::SeekNextMarkerRequested, this,
            &MusicalMainController::SeekNextMarkerRequested_, unique);
    connect(menu, &ResponsiveMenuController::SeekPrevMarkerRequested, this,
            &MusicalMainController::SeekPrevMarkerRequested_, unique);
    connect(menu, &ResponsiveMenuController::SeekNextBarRequested, this, &MusicalMainController::SeekNextBarRequested_,
            unique);
    connect(menu, &ResponsiveMenuController::SeekPrevBarRequested, this, &MusicalMainController::SeekPrevBarRequested_,
            unique);
    for (auto signal :
         {&ResponsiveMenuController::JumpToBarStartRequested, &ResponsiveMenuController::SeekNextMarkerRequested,
          &ResponsiveMenuController::SeekPrevMarkerRequested, &ResponsiveMenuController::SeekNextBarRequested,
          &ResponsiveMenuController::SeekPrevBarRequested}) {
      connect(menu, signal, this, &MusicalMainController::onClearOscQueue, unique);
    }
  }
  connectEditSignals_();
  connectEffectManagerSignals_();
  connectToolSignals_();
  connectContentSignals_();
  connectDeviceSignals_();
}

void MusicalMainController::loadShow() {
  releaseDeviceWindows_();
  m_oscServer.reset();
  if (m_showManager) {
    m_showManager->shutdown();
  }
  QObject* window = qmlObject();
  if (window != nullptr) {
    window->setProperty("visible", true);
  }
  m_settingsDirectory = settingsDirectory().toStdString();
  const CurrentShowRecord record = CurrentShowRecord::Load(m_settingsDirectory);
  m_showFolder = record.ShowFolder(m_settingsDirectory);
  m_showName = QString::fromStdString(record.showName);
  // The show is named even when its player cannot be made.
  if (window != nullptr) {
    window->setProperty(
        "title", m_factory->displayName + " - " + m_showName + " - " + QString::fromStdString(record.customerName));
  }

  // What belonged to the previous show goes before the next player exists.
  m_midiManager.reset();
  releaseTools_();
  releaseShowContent_();
  m_mixerController.reset();
  releaseEditController_();
  m_timeline.reset();
  m_editModel.reset();
  m_showManager.reset();
  if (m_playerOscCallback) {
    m_playerOscCallback->releaseInterface();
  }
  releaseEffectManagerInterface_();
  m_playerOscCallback.reset();
  if (m_player) {
    m_player->Shutdown();
    m_player.reset();
  }

  m_oscSettings.oscEnabled = m_factory->oscEnabled;
  if (m_factory->oscEnabled) {
    m_playerOscCallback =
        std::make_shared<QarnPlayerOscCallback>(static_cast<unsigned short>(m_oscSettings.oscListenPort));
    connectOscCallbackSignals();
  }
  std::unique_ptr<Interface> created =
      m_factory->createInterface(QString::fromStdString(m_showFolder), m_playerOscCallback);
  if (!created) {
    throw std::runtime_error("The product made no player for the show.");
  }
  m_player = std::move(created);
  m_showManager = std::make_shared<ShowManager>(m_player, engine());
  if (m_playerOscCallback) {
    m_playerOscCallback->setInterface(m_player);
  }
  handEffectManagerInterface_();

  createTimeline_();
  createEditController_();
  createScoreView_();
  createOutputPaths_();
  refreshEditPermission();
  setUpOsc();
  loadAlbumArt();
  connectWindowSignals();
}

void MusicalMainController::createTimeline_() {
  QObject* window = qmlObject();
  QObject* view = window != nullptr ? window->property("timelineControl").value<QObject*>() : nullptr;
  try {
    m_editModel = std::make_shared<EditModel>(m_showManager, m_factory->oscEnabled);
    if (view != nullptr) {
      m_timeline = std::make_unique<TimelineController>(view, engine(), m_player, m_showManager, m_editModel,
                                                        m_factory->showAudioTail, m_admin, true, m_factory->oscEnabled);
      connect(m_timeline.get(), &TimelineController::timelineClicked, this, &MusicalMainController::onClearOscQueue);
    }
  } catch (const std::exception& e) {
    m_timeline.reset();
    m_editModel.reset();
    setStatus(QStringLiteral("The timeline cannot be drawn: ") + QString::fromStdString(e.what()));
  }
}

void MusicalMainController::timelineSongLoaded_(const QString& songNumber) {
  if (!m_timeline) {
    return;
  }
  try {
    m_timeline->onSongLoaded(songNumber.toStdString());
  } catch (const std::exception& e) {
    // Nothing of the song that could not be read stays on the strip, nor the bars of
    // the song before it.
    try {
      if (m_editModel) {
        m_editModel->barsBeats = std::make_shared<BarsBeatsEventSequence>(TL::TimelineSequence<TL::BarsBeats>{});
      }
      m_timeline->clearItems();
    } catch (const std::exception&) {
      // The bar row reads the same song again and may fail the same way; the status
      // line below already says why.
    }
    setStatus(QStringLiteral("The timeline of song ") + songNumber + QStringLiteral(" cannot be drawn: ") +
              QString::fromStdString(e.what()));
  }
}

void MusicalMainController::ZoomInRequested_() {
  if (QObject* view = m_timeline ? m_timeline->qmlObject() : nullptr) {
    QMetaObject::invokeMethod(view, "zoomin", Q_ARG(QVariant, 0.6), Q_ARG(QVariant, true));
  }
}

void MusicalMainController::ZoomOutRequested_() {
  if (QObject* view = m_timeline ? m_timeline->qmlObject() : nullptr) {
    QMetaObject::invokeMethod(view, "zoomout", Q_ARG(QVariant, 0.6), Q_ARG(QVariant, true));
  }
}

void MusicalMainController::setUpOsc() {
  if (!m_factory->oscEnabled) {
    return;
  }
  m_oscServer.reset();
  if (!m_player) {
    return;
  }
  try {
    if (!m_oscSettings.oscEnabled) {
      m_player->DoOscProcessing(false);
      return;
    }
    // A port out of range would be cut to 16 bits, and port 0 binds a random one.
    const int port = m_oscSettings.oscListenPort;
    if (port < 1 || port > 65535) {
      throw std::runtime_error("OSC listening port " + std::to_string(port) + " is out of range.");
    }
    auto handler = std::make_unique<QarnOscCallbacks>(m_player, m_showName.toStdString());
    // The handler keeps times finite and within 0 to 10 s, so they convert to int safely.
    connect(handler.get(), &QarnOscCallbacks::FadeRequested, this,
            [this](float fadeTime) { Fade_(static_cast<int>(fadeTime)); });
    connect(handler.get(), &QarnOscCallbacks::FadeToRequested, this,
            [this](float fadeTime, float level, bool) { FadeTo_(static_cast<int>(fadeTime), level); });
    connect(handler.get(), &QarnOscCallbacks::Notification, this, &MusicalMainController::highlightOscNotice);
    connect(handler.get(), &QarnOscCallbacks::RequestPlayQueudOscEvents, this,
            &MusicalMainController::playQueuedOscCues);
    m_oscServer =
        std::make_unique<osc::OscServer>(static_cast<quint16>(port), std::move(handler), m_oscSettings.listenAddress());
    m_player->SetOscControlDefaultPort(static_cast<unsigned short>(port));
    m_player->DoOscProcessing(true);
  } catch (const std::exception& e) {
    m_oscServer.reset();
    onError(e.what(), "OSC Server Error");
  }
}

void MusicalMainController::connectOscCallbackSignals() {
  if (!m_playerOscCallback) {
    return;
  }
  QarnPlayerOscCallback* callback = m_playerOscCallback.get();
  const auto queuedOnce = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
  connect(callback, &QarnPlayerOscCallback::enqueueOscCommand, this, &MusicalMainController::onEnqueueOscCommand,
          queuedOnce);
  connect(callback, &QarnPlayerOscCallback::OutgoingNotification, this,
          &MusicalMainController::highlightOscOutgoingNotice, queuedOnce);
}

void MusicalMainController::loadAlbumArt() {
  QObject* window = qmlObject();
  if (!m_factory->showAlbumArtImage || window == nullptr) {
    return;
  }
  const QString path = QString::fromStdString((std::filesystem::path(m_showFolder) / "AlbumArtwork.jpg").string());
  // A file that is no image would leave an empty square and a warning from the view; a
  // pipe or a device in its place is refused without waiting on it, naming it.
  bool readable = false;
  if (QFileInfo::exists(path)) {
    try {
      QByteArray bytes = QByteArray::fromStdString(kit::ReadWholeFile(path.toStdString(), kit::kMaxPictureFileSize));
      QBuffer buffer(&bytes);
      readable = QImageReader(&buffer).canRead();
    } catch (const kit::IoError& error) {
      std::cout << error.what() << std::endl;
    }
  }
  if (readable) {
    window->setProperty("albumArtImageUrl", QUrl::fromLocalFile(path));
    // A show before it may have had none.
    window->setProperty("showAlbumArtImage", true);
  } else {
    std::cout << (QFileInfo::exists(path) ? "Artwork file cannot be read at: " : "Artwork file not found at: ")
              << path.toStdString() << std::endl;
    window->setProperty("albumArtImageUrl", QUrl());
    window->setProperty("showAlbumArtImage", false);
  }
}

void MusicalMainController::setOpenInAnotherCopy(bool open) {
  if (open == m_openInAnotherCopy) {
    return;
  }
  m_openInAnotherCopy = open;
  // The settings files this copy writes say so while the other copy runs.
  core::SetOpenInAnotherCopy(open);
  if (open) {
    SetAdminPermission(false);
    onError(
        "This show is open in another copy of the program. You can play it here, but editing is switched off until "
        "the other copy ends, so that neither copy saves over the other's edits.",
        "Show Open in Another Copy");
    return;
  }
  const QString line = QStringLiteral("The other copy of the program has ended: editing is switched on.");
  // On standard output too, as the start-up's status lines.
  std::cout << line.toStdString() << std::endl;
  setStatus(line);
  // The notice that editing is off is no longer true.
  const std::string noticeTitle = "Show Open in Another Copy";
  m_pendingDialogs.remove_if([&](const PendingDialog& dialog) { return dialog.title == noticeTitle; });
  if (m_messageDialog != nullptr && m_messageDialog->qmlObject() != nullptr &&
      m_messageDialog->qmlObject()->property("title").toString().toStdString() == noticeTitle) {
    m_messageDialog->qmlObject()->setProperty("visible", false);
  }
  // What the other copy's writes left if it was killed midway is settled first, as a
  // start settles it: a log it was saving is put back whole and loaded below.
  for (const std::string& folder : {m_showFolder, m_settingsDirectory}) {
    if (folder.empty()) {
      continue;
    }
    const core::KilledWritesSettled settled = core::SettleKilledWritesIn(folder, false);
    for (const std::string& line : settled.putBack) {
      std::cout << line << std::endl;
      setStatus(QString::fromStdString(line));
    }
    for (const std::string& line : settled.log) {
      std::cout << line << std::endl;
    }
  }
  // The other copy may have saved edits since this one loaded its log: they are what a
  // save here must build on. Nothing can be unsaved here, editing having been off.
  QString newest;
  try {
    const std::string loaded = loadNewestLocalLog_();
    if (!loaded.empty()) {
      newest = QStringLiteral("The newest change log of the show folder, version %1, is loaded.")
                   .arg(QString::fromStdString(loaded));
    }
  } catch (const std::exception& e) {
    // A save still asks before it makes a version without the newer log's edits.
    newest = QStringLiteral("The newest change log of the show folder could not be loaded: ") +
             QString::fromStdString(e.what());
  }
  if (!newest.isEmpty()) {
    std::cout << newest.toStdString() << std::endl;
    setStatus(newest, true);
  }
  // The settings the other copy saved too: this copy shows and plays them from now on,
  // under what was changed here, and never writes its start's mix back over them.
  if (m_appSettings) {
    m_appSettings->load();
    applyAudioSettings_();
  }
  if (auto* mixer = qobject_cast<MixerController*>(m_mixerController.get())) {
    mixer->reloadSettings();
  }
  // The pedals and the time code too: this copy answers to what the other copy taught.
  if (m_player) {
    m_player->ReloadMidiSettings();
  }
  refreshEditPermission();
}

void MusicalMainController::applyAudioSettings_() {
  if (!m_appSettings || !m_player || !QFileInfo::exists(generalSettingsPath())) {
    return;
  }
  try {
    const std::string device = m_appSettings->defaultOutputDeviceString().toStdString();
    m_player->SetOutputDeviceUid(device.c_str());
    m_player->SetVolume(m_appSettings->defaultVolume(), qarn_audio::VolumeType::Main);
  } catch (const std::exception& e) {
    onError(e.what(), "Error Setting Audio");
  }
}

void MusicalMainController::refreshEditPermission() {
  if (m_openInAnotherCopy) {
    SetAdminPermission(false);
    return;
  }
  bool readOnly = true;
  try {
    CL::Editor* editor = m_player ? m_player->GetChangeLogEditor() : nullptr;
    if (editor == nullptr) {
      SetAdminPermission(false);
      return;
    }
    readOnly = editor->ChangelogIsReadOnly();
  } catch (...) {
    SetAdminPermission(false);
    return;
  }
  if (!readOnly) {
    SetAdminPermission(true);
    return;
  }
  SetAdminPermission(false);
  onError(
      "This show's data requires a newer version of the app. You can continue to play music, but you cannot edit "
      "until you upgrade to the latest version of the application.",
      "Upgrade to Edit");
}

void MusicalMainController::SetAdminPermission(bool admin) {
  m_admin = admin;
  if (m_timeline) {
    m_timeline->setEditAllowed(admin);
  }
  if (m_editController) {
    emit m_editController->AdminPermissionSet(admin);
  }
  emit AdminPermissionSet(admin);
}

// --- engine events -------------------------------------------------------------------

void MusicalMainController::postEngineEvent(int id, int value, const char* text) {
  // The controller is the context: calls still queued when it goes are dropped with it.
  QString copy = QString::fromUtf8(text != nullptr ? text : "").trimmed();
  QMetaObject::invokeMethod(
      this, [this, id, value, copy = std::move(copy)] { dispatchEngineEvent(id, value, copy); }, Qt::QueuedConnection);
}

void MusicalMainController::invokeOnBanner(const char* method) {
  QObject* window = qmlObject();
  QObject* banner = window != nullptr ? window->property("statusBannerControl").value<QObject*>() : nullptr;
  if (banner != nullptr) {
    QMetaObject::invokeMethod(banner, method);
  }
}

void MusicalMainController::highlightMidiNotice() { invokeOnBanner("highlightMidiNotice"); }
void MusicalMainController::highlightOscNotice() { invokeOnBanner("highlightOscNotice"); }
void MusicalMainController::highlightOscOutgoingNotice() { invokeOnBanner("highlightOscOutgoingNotice"); }

void MusicalMainController::setHighlightContinueButton(bool highlight) {
  if (QObject* window = qmlObject()) {
    window->setProperty("highlightContinueButton", highlight);
  }
}

void MusicalMainController::dispatchEngineEvent(int id, int value, const QString& text) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  switch (id) {
    case kPlaybackStarted:
      emit PlayStarted();
      break;
    case kPlaybackStopped:
      emit Stopped();
      break;
    case kPlaybackPaused:
      emit Paused();
      break;
    case kPlaybackFading:
      emit Fading();
      break;
    case kStatusFlowControl: {
      // The engine clears the pickup beat at every pause and play: that takes away a
      // pickup beat shown, never the hold the music is in (a vamp paused in).
      if (text == QLatin1String("ClearPickupBeat") &&
          window->property("flowControlLabel").toString() != QLatin1String("PickupBeat")) {
        break;
      }
      const QString label = text == QLatin1String("ClearPickupBeat") ? QString() : text;
      window->setProperty("flowControlLabel", label);
      if (!label.isEmpty() && value != 0) {
        window->setProperty("flowControlValue", QString::number(value));
      } else {
        window->setProperty("flowControlValue", QString());
      }
      window->setProperty("flowControlBackgroundColor", FlowControlColor(label));
      break;
    }
    case kKey:
      window->setProperty("key", text);
      break;
    case kTempo:
      window->setProperty("tempo", text);
      break;
    case kMeter:
      window->setProperty("meter", text);
      break;
    case kTransposition:
      window->setProperty("transpose", QString::number(value));
      break;
    case kTempoScale:
      window->setProperty("tempoScale", text);
      break;
    case kBarBeat: {
      const auto [measure, beat] = SplitBarBeat(text);
      window->setProperty("beat", beat);
      window->setProperty("measure", measure);
      break;
    }
    case kPageNum:
      if (m_scoreView) {
        m_scoreView->setPage(value);
      }
      break;
    case kPlayhead:
      if (m_timeline) {
        m_timeline->setPlayheadPosition(static_cast<unsigned>(value));
      }
      break;
    case kSongTitle:
      window->setProperty("songTitle", text);
      break;
    case kSongLoaded:
      timelineSongLoaded_(text);
      editSongLoaded_(text);
      if (m_factory->showMixer && m_player) {
        if (auto* mixerItem = window->property("mixerControl").value<QObject*>()) {
          m_mixerController.reset();
          m_mixerController = m_factory->createMixerController(mixerItem, engine(), m_player, m_appSettings);
          if (m_mixerController)
            connect(m_mixerController.get(), &QmlController::error, this, &MusicalMainController::onError);
        }
      }
      break;
    case kLearnedMidiCommand:
      emit MidiLearned((value >> 16) & 0xFF, (value >> 8) & 0xF0, (value >> 8) & 0x0F, value & 0xFF);
      saveMidiCommands_();
      break;
    case kMidiCommandCanceled:
      emit MidiUnlearned(value);
      saveMidiCommands_();
      break;
    case kMidiNotification:
      highlightMidiNotice();
      break;
    case kVampOn:
      setHighlightContinueButton(true);
      break;
    case kVampOff:
      setHighlightContinueButton(false);
      break;
    case kStatusVolume:
      window->setProperty("volumeLevelPercent", value / 1000.0);
      break;
    case kStatusNotice:
      if (value == 1) {
        // A notice that no longer holds, such as a save failure once a save succeeded.
        dropStatus_(text);
        break;
      }
      // The engine's notices about the change log it loaded hold until another is loaded.
      setStatus(text, text.startsWith(QLatin1String("The change log ")));
      break;
    default:
      break;
  }
}

// --- transport -------------------------------------------------------------------------

void MusicalMainController::Play_() {
  if (!m_player) {
    return;
  }
  m_player->Play();
  playQueuedOscCues();
}

void MusicalMainController::Stop_() {
  if (m_player) {
    m_player->Stop();
  }
}

void MusicalMainController::ContinuePlay_() {
  if (!m_player) {
    return;
  }
  m_player->Continue();
  playQueuedOscCues();
}

void MusicalMainController::PauseToggleSlot_() { PauseToggle_(false); }

void MusicalMainController::PauseToggle_(bool fadeCompleted) {
  if (!m_player) {
    return;
  }
  if (m_player->GetIsPaused()) {
    m_player->Play();
    playQueuedOscCues();
  } else if (m_player->GetIsPlaying() || m_player->GetIsFaded()) {
    m_player->Pause(fadeCompleted);
  } else {
    m_player->Play();
    playQueuedOscCues();
  }
}

std::function<void()> MusicalMainController::fadeCompletion(bool gotoNextSong, bool stopAfter) {
  // The player calls this on its own thread, possibly while this controller goes: it
  // only posts, and the posted call checks the guard on the GUI thread.
  QPointer<MusicalMainController> guard(this);
  return [guard, gotoNextSong, stopAfter] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, gotoNextSong, stopAfter] {
          if (guard.isNull()) {
            return;
          }
          emit guard->FadeComplete(gotoNextSong);
          if (stopAfter && guard && guard->m_player) {
            guard->m_player->Stop();
          }
        },
        Qt::QueuedConnection);
  };
}

void MusicalMainController::Fade_(int fadeTimeMs) {
  if (!m_player || !m_player->GetIsPlaying()) {
    return;
  }
  m_player->Fade(fadeCompletion(true, false), Seconds(fadeTimeMs));
}

void MusicalMainController::FadeTo_(int fadeTimeMs, double targetVolumerPercent) {
  if (!m_player) {
    return;
  }
  m_player->FadeTo(fadeCompletion(false, false), Seconds(fadeTimeMs), static_cast<float>(targetVolumerPercent));
}

void MusicalMainController::FadeToStop_(int fadeTimeMs) {
  if (!m_player || !m_player->GetIsPlaying()) {
    return;
  }
  m_player->Fade(fadeCompletion(true, true), Seconds(fadeTimeMs));
}

void MusicalMainController::FadeComplete_(bool gotoNextSong) {
  if (!m_player) {
    return;
  }
  if (m_player->GetIsFaded() && gotoNextSong) {
    m_player->NextSong();
  }
  m_player->CancelFade();
}

void MusicalMainController::ContinueFlow_() {
  if (!m_player) {
    return;
  }
  m_player->FlowControlExit();
  playQueuedOscCues();
}

void MusicalMainController::NextSong_() {
  if (!m_player) {
    return;
  }
  onClearOscQueue();
  m_player->NextSong();
}

void MusicalMainController::PrevSong_() {
  if (!m_player) {
    return;
  }
  onClearOscQueue();
  m_player->PrevSong();
}

void MusicalMainController::JumpToBar_(const QString& barNum) {
  if (!m_player) {
    // The prompt waits for an answer: with no show there is no such bar.
    emit JumpToBarResult(false);
    return;
  }
  onClearOscQueue();
  const std::string typed = barNum.toStdString();
  bool found = m_player->SeekToBar(typed);
  if (!found) {
    // Typed as the banner shows it ("0005"): the song's own spelling of that bar.
    const std::string bar = FindBarOfCurrentSong(*m_player, typed);
    found = !bar.empty() && m_player->SeekToBar(bar);
  }
  if (found && m_timeline) {
    // The next tool opens where the jump landed, not on a range chosen before it.
    m_timeline->clearSelection();
  }
  emit JumpToBarResult(found);
}

void MusicalMainController::JumpToBarStartRequested() {
  if (QObject* window = qmlObject()) {
    QMetaObject::invokeMethod(window, "startJumpToBar");
  }
}

void MusicalMainController::SeekNextMarkerRequested_() {
  if (m_showManager && m_showManager->getInterface()) {
    m_showManager->getInterface()->SeekRight();
  }
}

void MusicalMainController::SeekPrevMarkerRequested_() {
  if (m_showManager && m_showManager->getInterface()) {
    m_showManager->getInterface()->SeekLeft();
  }
}

void MusicalMainController::SeekNextBarRequested_() {
  if (m_showManager && m_showManager->getInterface()) {
    m_showManager->getInterface()->SeekToNextMeasure();
  }
}

void MusicalMainController::SeekPrevBarRequested_() {
  if (m_showManager && m_showManager->getInterface()) {
    m_showManager->getInterface()->SeekToPreviousMeasure();
  }
}

void MusicalMainController::onEnqueueOscCommand(const CL::Osc& osc, uint32_t delay) {
  if (m_player && m_player->GetIsPlaying() && m_playerOscCallback) {
    m_playerOscCallback->ExecuteEvent(osc, delay);
    return;
  }
  m_oscQueue.push_back(QueuedOscCue{osc, 0, m_player ? m_player->GetCurrentSongNumber() : std::string()});
}

void MusicalMainController::onClearOscQueue() { m_oscQueue.clear(); }

void MusicalMainController::playQueuedOscCues() {
  if (!m_playerOscCallback || !m_player) {
    return;
  }
  while (!m_oscQueue.empty()) {
    const QueuedOscCue entry = m_oscQueue.front();
    m_oscQueue.pop_front();
    const auto songs = m_player->GetSongNamesBySongNumber();
    const std::string current = m_player->GetCurrentSongNumber();
    // A cue queued without a player belongs to the first song; with no songs, to none.
    const bool send =
        entry.songNumber.empty() ? (!songs.empty() && current == songs.begin()->first) : entry.songNumber == current;
    if (send) {
      m_playerOscCallback->ExecuteEvent(entry.cue, entry.delayMs);
    }
  }
}

}  // namespace qarn::qt
