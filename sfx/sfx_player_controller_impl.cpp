/*
 * Plays, stops and reloads sound effects, and keeps the list of active sounds in step with the
 * players behind it. Requests from other threads hop to the controller's own thread through
 * OnOwnThread_, and the slots answer askers through promises. Effect records come from the
 * repository by way of Apply_, which first adds or updates players and then prunes stale ones.
 * Pruned players move from m_players to m_retired and are destroyed by a timer once silent. The
 * tables share m_mutex, which nested calls lock again on the same thread, so it has to be
 * re-enterable.
 */
#include "sfx/sfx_player_controller_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "core/active_change_log.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "kit/cout_buffer.h"
#include "platform/audio_devices/output_devices.h"
#include "sfx/encrypted_vorbis_file.h"
#include "sfx/sfx_exceptions.h"
#include "sfx/sfx_player_connection_mediator.h"
#include "sfx/user_audio_file.h"

namespace qarn::audio {
namespace {

// Progress at or below this counts as not begun: a listed sound at 0.0 starts from the beginning,
// while one at 0.4 resumes from 0.4.
constexpr double kEpsilon = 2.220446049250313e-16;
// Pause between two looks at the retired players. The timer that uses it runs only while m_retired
// holds something.
constexpr auto kReapInterval = std::chrono::milliseconds(50);

// Ids start at 1, which leaves 0 free for play(key) to mean that nothing was played.
std::atomic<std::uint64_t> g_nextPlayerId{1};
std::atomic<SfxPlayerControllerImpl*> g_instance{nullptr};
// Serializes creation in instance() only; readers such as existing() load the atomic pointer
// without it.
std::mutex g_instanceMutex;
// Kept as a plain millisecond count because a duration is changed and read through an atomic here:
// SetAnswerTimeoutForTesting may write while another thread is about to wait.
std::atomic<std::int64_t> g_answerTimeoutMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(SfxPlayerControllerImpl::kAnswerTimeout).count()};

// The size check keeps size() - 4 from wrapping below zero for short paths. A path that is just
// ".sfx" has size 4 and still matches. The comparison is case-sensitive, so "a.SFX" is treated as
// a user's audio file.
bool IsEffectFilePath(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 4, 4, ".sfx") == 0;
}

// QObjects are destroyed on their own thread; the last owner may be a pool thread.
template <typename T>
void DeleteOnOwnThread(T* object) {
  if (object == nullptr) {
    return;
  }
  auto* qobject = dynamic_cast<QObject*>(object);
  if (qobject != nullptr && qobject->thread() != QThread::currentThread()) {
    qobject->deleteLater();
  } else {
    delete object;
  }
}

// Registered as a Qt post routine, so it runs while the application object is being torn down. The
// pointer is null if the controller has already gone, and then there is nothing to stop.
void StopEveryPlaybackAtExit() {
  if (auto* controller = g_instance.load()) {
    controller->ShutDown();
  }
}

// A broken effect install leaves effects unavailable; the program still runs.
template <typename Make>
std::unique_ptr<qarn::sfx::SfxManifest> ToleratedManifest(Make make) {
  // A null manifest is a valid result that callers have to check: LoadSfx_ then skips every
  // record, and createSfxPlayer falls back to the path in the record. Only exceptions derived from
  // std::exception are absorbed.
  try {
    return make();
  } catch (const std::exception& error) {
    kit::WriteErrorLine(std::string("Sound effects are unavailable: ") + error.what());
    return nullptr;
  }
}

// Builds the record of a user's own sound. No effect id is set, since such a sound is found by its
// file path instead. The fades are cast to 16 bits, so they have to lie within 0 to 65535 to keep
// their value.
sfx::SfxDto UserRecord(const CustomAudioParameters& p, const std::string& eventId) {
  return sfx::SfxDto::builder()
      .name(p.name().toStdString())
      .effectPath(p.file().toStdString())
      .repeats(p.repeats())
      .type(SfxType::USER_PROVIDED)
      .volume(static_cast<float>(p.volume()))
      .reverb(static_cast<float>(p.reverb()))
      .pan(static_cast<float>(p.pan()))
      .fadeIn(static_cast<uint16_t>(p.fadeIn()))
      .fadeOut(static_cast<uint16_t>(p.fadeOut()))
      .eventId(eventId)
      .build();
}

// Exact comparison of the float fields works because both sides went through the same casts in
// UserRecord: a volume of 0.8 becomes the same float each time. The event id is left out on
// purpose of the match, as every user player gets a fresh one.
bool SameUserSound(const sfx::SfxDto& a, const sfx::SfxDto& b) {
  return a.name() == b.name() && a.effectPath() == b.effectPath() && a.repeats() == b.repeats() &&
         a.volume() == b.volume() && a.reverb() == b.reverb() && a.pan() == b.pan() && a.fadeIn() == b.fadeIn() &&
         a.fadeOut() == b.fadeOut();
}

}  // namespace

// --- creation ------------------------------------------------------------------------

std::uint64_t SfxPlayerControllerImpl::NextPlayerId() { return g_nextPlayerId.fetch_add(1); }

// Null until instance() has finished building the controller, and again after that controller is
// destroyed. A controller from MakeStandalone is not reported here.
SfxPlayerControllerImpl* SfxPlayerControllerImpl::existing() { return g_instance.load(); }

std::chrono::milliseconds SfxPlayerControllerImpl::AnswerTimeout() {
  return std::chrono::milliseconds(g_answerTimeoutMs.load());
}

void SfxPlayerControllerImpl::SetAnswerTimeoutForTesting(std::chrono::milliseconds timeout) {
  g_answerTimeoutMs = timeout.count();
}

// The first call builds the controller and takes the repository out of the caller's pointer. Later
// calls return the same controller and leave the caller's pointer as it was, so the caller can
// tell from it whether its repository was used.
SfxPlayerControllerImpl* SfxPlayerControllerImpl::instance(std::unique_ptr<SfxRepository>& repository) {
  std::scoped_lock lock(g_instanceMutex);
  if (auto* controller = g_instance.load()) {
    return controller;
  }
  auto manifest = ToleratedManifest([] { return std::make_unique<qarn::sfx::SfxManifest>(); });
  // Held through a pointer that is never deleted: the controller outlives every
  // facade, and its playbacks are ended before the application object goes.
  auto* controller = new SfxPlayerControllerImpl(std::move(repository), std::move(manifest));
  // Published only after the constructor has returned, so existing() never hands out a controller
  // that is still being set up.
  g_instance = controller;
  qAddPostRoutine(&StopEveryPlaybackAtExit);
  return controller;
}

// Gives the caller sole ownership and leaves g_instance alone, so several of these can exist next
// to the shared one. When tolerant is false, an exception from reading the effect folder reaches
// the caller instead of becoming a null manifest.
std::unique_ptr<SfxPlayerControllerImpl> SfxPlayerControllerImpl::MakeStandalone(
    std::unique_ptr<SfxRepository> repository, const std::filesystem::path& effectFolder, bool tolerant) {
  const auto make = [&] { return std::make_unique<qarn::sfx::SfxManifest>(effectFolder); };
  auto manifest = tolerant ? ToleratedManifest(make) : make();
  return std::unique_ptr<SfxPlayerControllerImpl>(
      new SfxPlayerControllerImpl(std::move(repository), std::move(manifest)));
}

SfxPlayerControllerImpl::SfxPlayerControllerImpl(std::unique_ptr<SfxRepository> repository,
                                                 std::unique_ptr<qarn::sfx::SfxManifest> manifest)
    : QObject(nullptr),
      m_manifest(std::move(manifest)),
      m_playbackPool(std::make_shared<QThreadPool>()),
      m_list(std::make_shared<qarn::sfx::ActiveAudioListModel>()),
      m_repository(std::move(repository)) {
  // Records travel through queued signals, and Qt can only copy them into an event once their type
  // is registered.
  qRegisterMetaType<sfx::SfxDto>();
  SfxPlayerConnectionMediator* mediator = SfxPlayerConnectionMediator::instance();
  // Has to come before the emit below, or the mediator would miss the announcement of this
  // controller.
  connect(this, &SfxPlayerControllerImpl::sfxPlayerControllerImplCreated, mediator,
          &SfxPlayerConnectionMediator::registerSfxPlayerController);
  m_playbackPool->setThreadPriority(QThread::TimeCriticalPriority);
  // At most 16 tasks of this shared pool run at once; a 17th waits in the queue until one of them
  // ends.
  m_playbackPool->setMaxThreadCount(16);
  emit sfxPlayerControllerImplCreated(*this);
  connect(m_list.get(), &qarn::sfx::ActiveAudioListModel::playTrack, this, &SfxPlayerControllerImpl::onPlaySfx);
  connect(m_list.get(), qOverload<qulonglong, bool>(&qarn::sfx::ActiveAudioListModel::stopTrack), this,
          &SfxPlayerControllerImpl::onStopSfx);
  // Queued: unpinning may remove the very row whose setter is still running.
  connect(m_list.get(), &qarn::sfx::ActiveAudioListModel::isPinnedChanged, this,
          &SfxPlayerControllerImpl::onIsPinnedChanged, Qt::QueuedConnection);
  m_reaper.setInterval(kReapInterval);
  connect(&m_reaper, &QTimer::timeout, this, &SfxPlayerControllerImpl::Reap_);
  // The show's Stop, from whatever thread it comes, silences every effect at once.
  notify::callbackDispatcher.AddCallback(this, notify::names::userRequestedStop, [this] {
    // On a foreign thread the stop is only posted, so whoever sends the notification goes on
    // without waiting for the controller. On the controller's own thread it runs straight away.
    if (QThread::currentThread() == thread()) {
      stop(true);
    } else {
      QMetaObject::invokeMethod(
          this, [this] { stop(true); }, Qt::QueuedConnection);
    }
  });
}

SfxPlayerControllerImpl::~SfxPlayerControllerImpl() {
  // Comes first so that no stop request can call into a controller that is half torn down.
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  std::vector<QFuture<void>> reloads;
  {
    std::scoped_lock lock(m_reloadMutex);
    // The futures are swapped out so that the waiting below happens without m_reloadMutex held.
    // The wait itself is needed because a reload task reads through a raw pointer to the
    // repository, which this object owns.
    reloads.swap(m_reloads);
  }
  for (auto& reload : reloads) {
    reload.waitForFinished();
  }
  std::scoped_lock lock(m_mutex);
  // Every player is retired before any is destroyed, so no destructor waits on a
  // playback that another player's endless playback keeps queued in the pool.
  for (auto& [id, player] : m_players) {
    // Cut off before Retire, so the end of a playback is no longer reported to a controller that
    // is going away.
    player->disconnect(this);
    player->Retire();
  }
  for (auto& player : m_retired) {
    player->Retire();
  }
  m_players.clear();
  m_retired.clear();
  m_playbackPool->waitForDone();
  // The file cache is emptied only after the pool has run dry, so no playback in it can still
  // depend on a file the cache held.
  m_keys.clear();
  m_files.clear();
  SfxPlayerControllerImpl* self = this;
  // Clears the global pointer only if it names this object; destroying a standalone controller
  // leaves the shared one in place.
  g_instance.compare_exchange_strong(self, nullptr);
}

// Retires all players, current and already retired, then waits for them within one common time
// budget. Returns true only if the pool, each player and its stop tasks ended in time. The players
// stay in the tables; nothing is destroyed here.
bool SfxPlayerControllerImpl::ShutDown(std::chrono::milliseconds timeout) {
  std::vector<PlayerPtr> players;
  {
    std::scoped_lock lock(m_mutex);
    for (auto& [id, player] : m_players) {
      // Shared copies let the waiting below run without m_mutex, while the players stay alive even
      // if a table drops them.
      players.push_back(player);
    }
    players.insert(players.end(), m_retired.begin(), m_retired.end());
  }
  for (auto& player : players) {
    player->Retire();
  }
  // Taken before the first wait, so all phases draw on the same budget. With a timeout of 2000 ms,
  // a pool that needs 1500 ms leaves about 500 ms for the polling and the stop tasks together.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = m_playbackPool->waitForDone(static_cast<int>(timeout.count()));
  for (auto& player : players) {
    while (!player->Done() && std::chrono::steady_clock::now() < deadline) {
      QThread::msleep(5);
    }
    ended = ended && player->Done();
  }
  // A stop's fade task still emits through its player: none may outlive the application.
  for (auto& player : players) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The call stands left of && so that it runs for each player, even after an earlier one failed
    // to end. Once the deadline has passed the remaining time is clamped to 0, because a negative
    // value means waiting forever in Qt's own wait calls.
    ended = player->WaitForStopTasks(static_cast<int>(std::max<std::int64_t>(left.count(), 0))) && ended;
  }
  return ended;
}

std::size_t SfxPlayerControllerImpl::RetiredCount() {
  std::scoped_lock lock(m_mutex);
  return m_retired.size();
}

template <typename Call>
auto SfxPlayerControllerImpl::OnOwnThread_(Call call) -> decltype(call()) {
  using Result = decltype(call());
  // Already on the right thread, the call runs inline. Posting and then waiting here would block
  // the very event loop that has to deliver the answer.
  if (QThread::currentThread() == thread()) {
    return call();
  }
  // Shared between the waiting caller and the posted event, because a timeout does not cancel the
  // call: it stays queued and can still take effect after the caller has seen the exception.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
  std::future<Result> answer = task->get_future();
  QMetaObject::invokeMethod(
      this, [task] { (*task)(); }, Qt::QueuedConnection);
  // The controller's thread must be running its event loop, and the caller must not hold m_mutex,
  // since the posted call usually locks it and would then wait until this times out.
  if (answer.wait_for(AnswerTimeout()) != std::future_status::ready) {
    throw SfxException("Sound effect controller did not answer");
  }
  // An exception thrown by the call travels through the future and is rethrown here, so callers
  // see the same error whichever thread they are on.
  return answer.get();
}

// Runs the call and settles the asker's promise with its result or its exception. Without a
// promise there is nobody to answer, so that case throws to the caller of the slot instead.
template <typename T, typename Call>
void SfxPlayerControllerImpl::Answer_(const std::shared_ptr<std::promise<T>>& promise, Call call) {
  if (!promise) {
    throw std::future_error(std::future_errc::no_state);
  }
  try {
    if constexpr (std::is_void_v<T>) {
      call();
      promise->set_value();
    } else {
      promise->set_value(call());
    }
  } catch (...) {
    // The asker waits on this promise: it always gets an answer.
    try {
      // Fails if the promise already holds a value, for instance when set_value itself threw
      // because it was settled before. Then the asker has its answer and the second one is
      // dropped.
      promise->set_exception(std::current_exception());
    } catch (const std::future_error&) {
    }
  }
}

void SfxPlayerControllerImpl::Fail_(const std::exception& error) {
  qDebug() << "Sound effect request failed:" << error.what();
  emit soundEffectError(QStringLiteral("error"), QString::fromUtf8(error.what()), QString::fromUtf8(error.what()));
}

// Throws std::out_of_range for an unknown id, which the slots turn into soundEffectError. The
// shared pointer keeps the player alive after the lock is released, even if a reload retires it
// meanwhile.
SfxPlayerControllerImpl::PlayerPtr SfxPlayerControllerImpl::Player_(std::uint64_t id) {
  std::scoped_lock lock(m_mutex);
  return m_players.at(id);
}

SfxPlayerControllerImpl::PlayerPtr SfxPlayerControllerImpl::MakePlayer_(const sfx::SfxDto& record, std::uint64_t id,
                                                                        bool listen) {
  // The playback pool is common to all players, while the second pool belongs to this player
  // alone. The deleter sends the destruction to the player's thread if the last reference is
  // dropped elsewhere.
  PlayerPtr player(new SfxPlayerImpl(record, m_playbackPool, std::make_shared<QThreadPool>()),
                   [](SfxPlayerImpl* p) { DeleteOnOwnThread(p); });
  // Both arrive from playback threads; the id, not the sender, names the player, so
  // a player destroyed meanwhile is never looked up. The end of a playback that a later
  // Play followed (stopped and played again at once) is not the end of the one playing.
  connect(player.get(), &SfxPlayerImpl::sfxFinished, this, [this, id](const QString&, quint64 playback) {
    {
      std::scoped_lock lock(m_mutex);
      const auto found = m_players.find(id);
      // Example: playback 3 is stopped and playback 4 begins at once. The late report for 3 finds
      // 4 > 3 and is ignored; the report for 4 finds 4 > 4 false and ends the row. An id that has
      // left the table passes through, since onPlayerDone searches the list and not the players.
      if (found != m_players.end() && found->second->LastPlayback() > playback) {
        return;
      }
    }
    onPlayerDone(id);
  });
  connect(player.get(), &SfxPlayerImpl::progress, this, [this, id](double value) { onProgress(id, value); });
  if (listen) {
    connect(player.get(), &SfxPlayerImpl::sfxFileRequested, this, &SfxPlayerControllerImpl::onSfxFileRequested);
  }
  return player;
}

SfxPlayerControllerImpl::FilePtr SfxPlayerControllerImpl::MakeEffectFile_(const std::string& path) {
  auto* file = new EncryptedVorbisFile(path);
  connect(file, &EncryptedVorbisFile::isReady, this, &SfxPlayerControllerImpl::onIsReady);
  // The file loads from its construction on: a small one can be ready before the
  // connection exists, and its report would be lost. A second report is harmless.
  if (file->IsReady()) {
    emit sfxIsReady(QString::fromStdString(file->Path()));
  }
  return FilePtr(file, [](SfxFileInterface* f) { DeleteOnOwnThread(f); });
}

SfxPlayerControllerImpl::FilePtr SfxPlayerControllerImpl::MakeUserFile_(const std::string& path) {
  auto* file = new UserAudioFile(path);
  connect(file, &UserAudioFile::isReady, this, &SfxPlayerControllerImpl::onIsReady);
  connect(file, &UserAudioFile::failed, this, [this, path](const QString& priority, const QString& message) {
    emit soundEffectError(priority, message, QString::fromStdString(path));
  });
  // A path the file refuses at once (a network URL) fails in its constructor, before
  // the connection above exists: report it here or the user never hears why.
  if (file->IsFailed()) {
    emit soundEffectError(QStringLiteral("warning"), QString::fromStdString(file->ErrorText()),
                          QString::fromStdString(path));
  }
  return FilePtr(file, [](SfxFileInterface* f) { DeleteOnOwnThread(f); });
}

// The record's output path, bound to a device of this machine, routes the next
// playback; without a binding the player keeps the device it has.
void SfxPlayerControllerImpl::Route_(SfxPlayerImpl& player) {
  const std::string pathId = player.SfxData().outputPath();
  if (pathId.empty() || !HasActiveChangeLog()) {
    return;
  }
  std::string deviceId;
  try {
    ActiveChangeLogShared access;
    const auto& paths = access.Get().GetOutputPaths();
    auto it = paths.find(pathId);
    if (it != paths.end()) {
      // Copied out while the shared access is held, so the device is set below without keeping the
      // change log locked.
      deviceId = it->second.DeviceId();
    }
  } catch (const std::exception&) {
    return;
  }
  if (deviceId.empty()) {
    return;
  }
  try {
    player.SetOutputDevice(platform::InternWideId(deviceId));
  } catch (const std::exception& error) {
    kit::WriteErrorLine(std::string("Sound effect output: ") + error.what());
  }
}

void SfxPlayerControllerImpl::ListPlaying_(std::uint64_t id, const sfx::SfxDto& record, float duration, double start) {
  emit playingSfx(id, QString::fromStdString(record.eventId()));
  m_list->addOrPlayTrack(id, QString::fromStdString(record.name()), QString::fromStdString(record.effectPath()),
                         record.volume(), duration, start, true, false);
}

// --- play and stop ---------------------------------------------------------------------

bool SfxPlayerControllerImpl::play(std::uint64_t id) {
  return OnOwnThread_([this, id] {
    std::scoped_lock lock(m_mutex);
    PlayerPtr player = m_players.at(id);
    double start = 0.0;
    if (m_list->contains(id)) {
      if (m_list->isPlaying(id)) {
        // Shields the list row while the running playback is replaced. The start stays 0.0 in this
        // case.
        restart(id);
      } else if (m_list->progress(id) > kEpsilon) {
        start = m_list->progress(id);
      }
    }
    Route_(*player);
    player->Play(start);
    // The player's own length: a user's file is cached under its path, not an id.
    ListPlaying_(id, player->SfxData(), player->GetDuration(), start);
    return true;
  });
}

// Takes a name, an event id or a decimal player id. Any failure, including a controller that does
// not answer, is logged and gives 0.
std::uint64_t SfxPlayerControllerImpl::play(const std::string& key) {
  try {
    return OnOwnThread_([this, key] { return PlayKey_(key); });
  } catch (const std::exception& error) {
    qDebug() << "Cannot play sound effect" << QString::fromStdString(key) << ":" << error.what();
    return 0;
  }
}

// Plays every player whose name or event id equals the key and returns the id of the last one
// visited. Only if none matches is the key read as a player id, so an effect named "42" wins over
// the player with id 42.
std::uint64_t SfxPlayerControllerImpl::PlayKey_(const std::string& key) {
  std::scoped_lock lock(m_mutex);
  // An empty table is the sign that nothing was loaded yet. The repository is read right here and
  // not in the background, because the lookup below needs the players in place.
  if (m_players.empty() && m_repository) {
    // The first play loads the effects to the end before it looks the key up.
    Apply_(m_repository->Get());
  }
  auto bound = m_keys.find(key);
  if (bound != m_keys.end() && m_list->isPlaying(bound->second) && m_players.contains(bound->second)) {
    restart(bound->second);
  }
  std::uint64_t last = 0;
  // A copy: playing never changes the table, but restart's bookkeeping may run slots.
  const auto players = m_players;
  for (const auto& [id, player] : players) {
    const sfx::SfxDto& record = player->SfxData();
    if (record.name() != key && record.eventId() != key) {
      continue;
    }
    Route_(*player);
    player->Play(0.0);
    last = id;
    ListPlaying_(id, record, player->GetDuration(), 0.0);
  }
  if (last != 0) {
    return last;
  }
  std::uint64_t id = 0;
  try {
    size_t used = 0;
    id = std::stoull(key, &used, 10);
  } catch (const std::invalid_argument&) {
    // Asked by the effect manager, a cue or a remote command alike: the line names none.
    qDebug() << "Cannot play sound effect: no player has the event id" << QString::fromStdString(key);
    return 0;
  } catch (const std::out_of_range&) {
    return 0;
  }
  if (id == 0 || !m_players.contains(id)) {
    // A number that names no player plays nothing.
    return 0;
  }
  // Runs inline, as this is already the controller's thread, and locks m_mutex a second time.
  return play(id) ? id : 0;
}

void SfxPlayerControllerImpl::stop(bool urgent) {
  // Reached from remote commands: a controller that does not answer is logged, not thrown.
  try {
    OnOwnThread_([this, urgent] {
      std::scoped_lock lock(m_mutex);
      for (auto& [id, player] : m_players) {
        player->Stop(urgent);
      }
    });
  } catch (const std::exception& error) {
    qDebug() << "Cannot stop the sound effects:" << error.what();
  }
}

// Lets std::out_of_range through for an unknown id, unlike the overload by key, which only logs.
void SfxPlayerControllerImpl::stop(std::uint64_t id) {
  OnOwnThread_([this, id] { Player_(id)->Stop(); });
}

void SfxPlayerControllerImpl::stop(const std::string& key) {
  try {
    OnOwnThread_([this, key] { StopKey_(key); });
  } catch (const std::exception& error) {
    qDebug() << "Cannot stop sound effect" << QString::fromStdString(key) << ":" << error.what();
  }
}

// Uses the same order as PlayKey_: all matches by name or event id are stopped, and the key is
// tried as a player id only when there was none. A number that names no player is ignored.
void SfxPlayerControllerImpl::StopKey_(const std::string& key) {
  std::scoped_lock lock(m_mutex);
  bool matched = false;
  for (auto& [id, player] : m_players) {
    const sfx::SfxDto& record = player->SfxData();
    if (record.name() == key || record.eventId() == key) {
      player->Stop();
      matched = true;
    }
  }
  if (matched) {
    return;
  }
  try {
    const std::uint64_t id = std::stoull(key, nullptr, 10);
    if (auto it = m_players.find(id); it != m_players.end()) {
      it->second->Stop();
    }
  } catch (const std::invalid_argument&) {
    qDebug() << "Cannot stop sound effect: no player has the event id" << QString::fromStdString(key);
  } catch (const std::out_of_range&) {
  }
}

// --- by id -------------------------------------------------------------------------------

float SfxPlayerControllerImpl::GetDuration(std::uint64_t id) {
  return OnOwnThread_([this, id] { return Player_(id)->GetDuration(); });
}

void SfxPlayerControllerImpl::SetOutputDevice(std::uint64_t id, const wchar_t* device) {
  OnOwnThread_([this, id, device] { Player_(id)->SetOutputDevice(device); });
}

void SfxPlayerControllerImpl::SetVolume(std::uint64_t id, float value) {
  OnOwnThread_([this, id, value] { Player_(id)->SetVolume(value); });
}

float SfxPlayerControllerImpl::Volume(std::uint64_t id) {
  return OnOwnThread_([this, id] { return Player_(id)->Volume(); });
}

void SfxPlayerControllerImpl::SetReverb(std::uint64_t id, float value) {
  OnOwnThread_([this, id, value] { Player_(id)->SetReverb(value); });
}

void SfxPlayerControllerImpl::SetPan(std::uint64_t id, float value) {
  OnOwnThread_([this, id, value] { Player_(id)->SetPan(value); });
}

void SfxPlayerControllerImpl::SetSfxPath(std::uint64_t id, const std::string& path) {
  OnOwnThread_([this, id, path] { Player_(id)->SetSfxPath(path); });
}

bool SfxPlayerControllerImpl::Done(std::uint64_t id) {
  return OnOwnThread_([this, id] { return Player_(id)->Done(); });
}

// Blocks the calling thread and not the controller's, which is why it does not go through
// OnOwnThread_. Called on the controller's own thread it would hold up the event loop for as long
// as the effect plays.
void SfxPlayerControllerImpl::WaitUntilDone(std::uint64_t id) {
  // Shared: a reload may drop the player meanwhile without freeing it under us.
  PlayerPtr player = Player_(id);
  player->WaitUntilDone();
}

bool SfxPlayerControllerImpl::PlaysSameSfx(std::uint64_t id, const sfx::SfxDto& record) {
  return OnOwnThread_([this, id, record] { return Player_(id)->PlaysSameSfx(record); });
}

// The pointer leads into data the player hands out by reference and does not keep the player
// alive. Use SfxDataCopy where a reload may happen before the record is read.
std::optional<const sfx::SfxDto*> SfxPlayerControllerImpl::SfxData(std::uint64_t id) {
  return OnOwnThread_([this, id] { return std::optional<const sfx::SfxDto*>(&Player_(id)->SfxData()); });
}

sfx::SfxDto SfxPlayerControllerImpl::SfxDataCopy(std::uint64_t id) {
  return OnOwnThread_([this, id] { return sfx::SfxDto(Player_(id)->SfxData()); });
}

// Matches event ids only, not names; with several matches the last one visited wins. No match
// gives an empty optional, whereas the overload by id throws. Either way the pointer is borrowed
// and must not outlive the player.
std::optional<SfxPlayerInterface*> SfxPlayerControllerImpl::GetPlayer(const std::string& key) {
  return OnOwnThread_([this, key] {
    std::scoped_lock lock(m_mutex);
    std::optional<SfxPlayerInterface*> found;
    for (auto& [id, player] : m_players) {
      if (player->SfxData().eventId() == key) {
        found = player.get();
      }
    }
    return found;
  });
}

std::optional<SfxPlayerInterface*> SfxPlayerControllerImpl::GetPlayer(std::uint64_t id) {
  return OnOwnThread_([this, id] { return std::optional<SfxPlayerInterface*>(Player_(id).get()); });
}

void SfxPlayerControllerImpl::FadeTo(std::string key, float volume, float duration) {
  OnOwnThread_([this, key, volume, duration] {
    std::scoped_lock lock(m_mutex);
    // The key must be an event id bound in m_keys; names are not tried here, and an unbound key
    // throws std::out_of_range.
    const std::uint64_t id = m_keys.at(key);
    // The conversion drops the fraction: 1500.9 becomes 1500.
    const auto length = static_cast<std::int64_t>(duration);
    Player_(id)->FadeTo(volume, static_cast<uint32_t>(length & 0xFFFFFFFF));
  });
}

std::shared_ptr<qarn::sfx::ActiveAudioListModel> SfxPlayerControllerImpl::getActiveAudioList() { return m_list; }

void SfxPlayerControllerImpl::SetPosition(std::uint64_t id, double position) {
  OnOwnThread_([this, id, position] {
    std::scoped_lock lock(m_mutex);
    // An id that is no longer in the table is ignored here, unlike in the other calls by id.
    if (auto it = m_players.find(id); it != m_players.end()) {
      it->second->SetPosition(position);
    }
  });
}

// --- slots -------------------------------------------------------------------------------
// A slot reached through a queued connection must not throw into the event loop:
// failures become soundEffectError, or the exception of the asker's promise.

void SfxPlayerControllerImpl::onPlaySfx(qulonglong id) {
  try {
    if (!play(static_cast<std::uint64_t>(id))) {
      throw std::runtime_error("Failed to play sfx");
    }
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

// The urgent stop goes straight to the player, while the ordinary one takes the public route. Both
// report an unknown id as soundEffectError.
void SfxPlayerControllerImpl::onStopSfx(qulonglong id, bool isUrgent) {
  try {
    if (isUrgent) {
      Player_(id)->Stop(true);
    } else {
      stop(static_cast<std::uint64_t>(id));
    }
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onGetDuration(qulonglong id, std::shared_ptr<std::promise<float>> promise) {
  // Capturing by reference is fine because Answer_ runs the call before it returns. The same holds
  // for the other slots that answer a promise.
  Answer_(promise, [&] { return GetDuration(static_cast<std::uint64_t>(id)); });
}

void SfxPlayerControllerImpl::onSetOutputDevice(qulonglong id, AudioDeviceType val) {
  try {
    SetOutputDevice(static_cast<std::uint64_t>(id), val);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onSetVolume(qulonglong id, float val) {
  try {
    SetVolume(static_cast<std::uint64_t>(id), val);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onVolume(qulonglong id, std::shared_ptr<std::promise<float>> promise) {
  Answer_(promise, [&] { return Volume(static_cast<std::uint64_t>(id)); });
}

void SfxPlayerControllerImpl::onSetReverb(qulonglong id, float val) {
  try {
    SetReverb(static_cast<std::uint64_t>(id), val);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onSetPan(qulonglong id, float val) {
  try {
    SetPan(static_cast<std::uint64_t>(id), val);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onSetSfxPath(qulonglong id, std::string path) {
  try {
    SetSfxPath(static_cast<std::uint64_t>(id), path);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onDone(qulonglong id, std::shared_ptr<std::promise<bool>> promise) {
  Answer_(promise, [&] { return Done(static_cast<std::uint64_t>(id)); });
}

void SfxPlayerControllerImpl::onWaitUntilDone(qulonglong id) {
  // Never blocks this thread (an endless effect would freeze it for good): proxies
  // poll Done() on their own thread instead. Only an unknown id is reported.
  try {
    Player_(id);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onPlaysSameSfx(qulonglong id, const sfx::SfxDto& sfx,
                                             std::shared_ptr<std::promise<bool>> promise) {
  Answer_(promise, [&] { return PlaysSameSfx(static_cast<std::uint64_t>(id), sfx); });
}

void SfxPlayerControllerImpl::onSfxData(qulonglong id, std::shared_ptr<std::promise<sfx::SfxDto>> promise) {
  // A copy: the asker reads it on its own thread, after a reload may have freed the player.
  Answer_(promise, [&] { return SfxDataCopy(static_cast<std::uint64_t>(id)); });
}

// Lends out the repository without giving up ownership; the answer is a null pointer if the
// controller was built without one. The promise is a raw pointer, so the asker has to keep it
// alive until it is settled.
void SfxPlayerControllerImpl::onActiveRepositoryRequested(std::promise<SfxRepository*>* promise) {
  if (promise == nullptr) {
    throw std::future_error(std::future_errc::no_state);
  }
  promise->set_value(m_repository.get());
}

void SfxPlayerControllerImpl::onPreloadCustomAudio(QString file) {
  try {
    PreloadFile(file.toStdString());
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onReplaceSfxData(qulonglong id, sfx::SfxDto sfx) {
  try {
    Player_(id)->ReplaceSfxData(sfx);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onFadeRequested(qulonglong id, double volume, uint duration) {
  try {
    Player_(id)->FadeTo(static_cast<float>(volume), duration);
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onActiveAudioListRequested(
    std::shared_ptr<std::promise<std::shared_ptr<qarn::sfx::ActiveAudioListModel>>> promise) {
  Answer_(promise, [&] { return m_list; });
}

// Ends the list row of a finished playback: a pinned row stays and is only marked as not playing,
// an unpinned one is removed. A sound without a row changes nothing.
void SfxPlayerControllerImpl::onPlayerDone(qulonglong playerId) {
  try {
    for (int row = 0; row < m_list->rowCount(); ++row) {
      const QModelIndex index = m_list->index(row);
      if (m_list->data(index, qarn::sfx::ActiveAudioListModel::IdRole).toULongLong() != playerId) {
        continue;
      }
      if (m_list->data(index, qarn::sfx::ActiveAudioListModel::IsPinnedRole).toBool()) {
        m_list->setData(playerId, false, qarn::sfx::ActiveAudioListModel::IsPlayingRole);
      } else if (m_list->contains(playerId)) {
        m_list->removeTrack(static_cast<quint64>(playerId));
      }
      // Stops at the first hit, since removing a row shifts those after it and makes the running
      // index and row count stale.
      break;
    }
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

void SfxPlayerControllerImpl::onProgress(qulonglong playerId, double progress) {
  m_list->setData(playerId, progress, qarn::sfx::ActiveAudioListModel::ProgressRole);
}

// The counterpart of onPlayerDone: a pinned row outlives its playback, so unpinning has to remove
// it if the player has finished or gone. While the sound still plays the row stays, and
// onPlayerDone removes it at the end.
void SfxPlayerControllerImpl::onIsPinnedChanged(qulonglong id, bool isPinned) {
  try {
    if (isPinned) {
      return;
    }
    std::scoped_lock lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end() || it->second->Done()) {
      m_list->removeTrack(static_cast<quint64>(id));
    }
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

// Starts the sound again without losing its list row. The end of the interrupted playback would
// otherwise be able to take the row away, so removal is suspended for about 10 ms and the row is
// then marked as playing again.
void SfxPlayerControllerImpl::restart(qulonglong id) {
  try {
    PlayerPtr player = Player_(id);
    // Owned by the controller: a timer still pending when the controller goes must go
    // with it, not keep its slot (and the list it reaches) alive to the end.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(10);
    // Held weakly so a pending timer does not prolong the life of the list; if the list is gone,
    // the timer just cleans itself up.
    std::weak_ptr<qarn::sfx::ActiveAudioListModel> weakList = m_list;
    connect(timer, &QTimer::timeout, timer, [timer, weakList, id] {
      if (auto list = weakList.lock()) {
        list->resumeRemoval(id);
        list->setData(id, true, qarn::sfx::ActiveAudioListModel::IsPlayingRole);
      }
      timer->deleteLater();
    });
    // Must come before Restart, as the end of the old playback can be reported from then on.
    m_list->suspendRemoval(id);
    player->Restart();
    timer->start();
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

// Lifts the protection that createSfxPlayer gave the player. Nothing is retired here; the next
// PrunePlayers_ decides whether the player still has a matching record.
void SfxPlayerControllerImpl::onProxyReleased(qulonglong id) {
  std::scoped_lock lock(m_mutex);
  m_liveProxies.erase(id);
}

// --- reload, creation and the file cache ---------------------------------------------------

void SfxPlayerControllerImpl::onSoundEffectsChanged() {
  if (!m_repository) {
    qDebug() << "Null pointer for sfx repository";
    return;
  }
  try {
    QPointer<SfxPlayerControllerImpl> self(this);
    SfxRepository* repository = m_repository.get();
    // Reloads overlap when edits follow each other quickly, and their reads may finish
    // in any order: only records newer than those applied are applied.
    const std::uint64_t generation = ++m_reloadsStarted;
    // The records are read off this thread; the tables change only on it.
    QFuture<void> reload = QtConcurrent::run(QThreadPool::globalInstance(), [self, repository, generation, this] {
      std::vector<sfx::SfxDto> records;
      try {
        records = repository->Get();
      } catch (const std::exception& error) {
        qDebug() << "Sound effects cannot be reloaded:" << error.what();
        return;
      }
      QMetaObject::invokeMethod(
          this,
          [self, generation, records = std::move(records)] {
            // Example: reloads 5 and 6 overlap and 6 is read first. It is applied and sets
            // m_reloadApplied to 6; when 5 arrives, 5 > 6 is false and its older records are
            // dropped.
            if (self && generation > self->m_reloadApplied) {
              self->m_reloadApplied = generation;
              self->Apply_(records);
            }
          },
          Qt::QueuedConnection);
    });
    std::scoped_lock lock(m_reloadMutex);
    // Finished futures are cleared out here so the vector does not grow with each edit. The
    // unfinished ones have to stay, as the destructor waits for them.
    std::erase_if(m_reloads, [](const QFuture<void>& f) { return f.isFinished(); });
    m_reloads.push_back(reload);
  } catch (const std::exception& error) {
    qDebug() << error.what();
  }
}

// Loading comes before pruning, so players updated in place already carry their new records when
// it is decided who stays. The reloaded signal is sent even if applying failed part way, after
// soundEffectError.
void SfxPlayerControllerImpl::Apply_(const std::vector<sfx::SfxDto>& records) {
  try {
    std::scoped_lock lock(m_mutex);
    LoadSfx_(records);
    PrunePlayers_(records);
  } catch (const std::exception& error) {
    Fail_(error);
  }
  emit reloaded();
}

void SfxPlayerControllerImpl::LoadSfx_(const std::vector<sfx::SfxDto>& records) {
  for (const sfx::SfxDto& original : records) {
    sfx::SfxDto record(original);
    record.setEventId(original.eventId());
    // Without a manifest no record has a path, so each one is reported and skipped.
    const std::optional<std::string> path = m_manifest ? m_manifest->path(record.effectId()) : std::nullopt;
    if (!path) {
      // One stale instance must not keep the others from loading.
      kit::WriteErrorLine("Sound effect " + record.eventId() + " names effect \"" + record.effectId() +
                          "\", which is not installed.");
      continue;
    }
    record.setEffectPath(*path);
    // One cached file serves all records with the same effect id. Noting the id in m_effectKeys
    // marks the entry as one that PrunePlayers_ may drop later.
    if ((record.type() == SfxType::AMBIENT || record.type() == SfxType::PRIMARY) &&
        !m_files.contains(record.effectId())) {
      m_files[record.effectId()] = MakeEffectFile_(*path);
      m_effectKeys.insert(record.effectId());
    }
    auto bound = m_keys.find(record.eventId());
    if (bound != m_keys.end()) {
      auto player = m_players.find(bound->second);
      // Same event and same effect: the player is kept and only its record is exchanged, so its id
      // and a running playback survive the reload. A changed effect needs another file and
      // therefore a new player.
      if (player != m_players.end() && player->second->SfxData().effectId() == record.effectId()) {
        player->second->ReplaceSfxData(record);
        continue;
      }
    }
    const std::uint64_t id = NextPlayerId();
    PlayerPtr player = MakePlayer_(record, id, true);
    m_players[id] = player;
    // An event id that named a player of another effect now names the new one.
    m_keys[record.eventId()] = id;
    player->SetFile(m_files.at(record.effectId()));
  }
}

// Retires players that no record stands for. Exempt are those held by a live proxy and user sounds
// that are still playing; a user sound that has ended is treated like any other player.
void SfxPlayerControllerImpl::PrunePlayers_(const std::vector<sfx::SfxDto>& records) {
  std::set<std::string> keptEvents;
  std::vector<std::uint64_t> marked;
  for (auto& [id, player] : m_players) {
    const sfx::SfxDto& data = player->SfxData();
    if (m_liveProxies.contains(id)) {
      continue;
    }
    if (data.type() == SfxType::USER_PROVIDED && !player->Done()) {
      // A user's sound still sounding stays reachable, so it can still be stopped.
      continue;
    }
    bool listed = false;
    for (const auto& record : records) {
      if (record.eventId() == data.eventId() && record.effectId() == data.effectId()) {
        listed = true;
        break;
      }
    }
    // insert reports false for an event id seen before, so of several listed players for one event
    // only the first visited is kept.
    if (listed && keptEvents.insert(data.eventId()).second) {
      continue;
    }
    // Collected first and retired afterwards, because Retire_ erases from m_players, which is
    // being iterated here.
    marked.push_back(id);
  }
  for (std::uint64_t id : marked) {
    Retire_(id);
  }
  // A file cached under an effect id goes with the last record and player of that
  // effect; files cached under their path (preloads, users' sounds) stay for the run.
  std::set<std::string> usedEffects;
  for (const auto& record : records) {
    usedEffects.insert(record.effectId());
  }
  // Counted after the retirements, so only players that remain in the table keep their effect's
  // file in the cache.
  for (const auto& [id, player] : m_players) {
    usedEffects.insert(player->SfxData().effectId());
  }
  for (auto key = m_effectKeys.begin(); key != m_effectKeys.end();) {
    if (usedEffects.contains(*key)) {
      ++key;
    } else {
      m_files.erase(*key);
      key = m_effectKeys.erase(key);
    }
  }
}

bool SfxPlayerControllerImpl::HoldsFile(const std::string& key) {
  return OnOwnThread_([this, key] {
    std::scoped_lock lock(m_mutex);
    return m_files.contains(key);
  });
}

// Takes a player out of the tables and hands it to the reaper. Expects m_mutex to be held and to
// run on the controller's thread, where the reaper timer has to be started.
void SfxPlayerControllerImpl::Retire_(std::uint64_t id) {
  auto it = m_players.find(id);
  if (it == m_players.end()) {
    return;
  }
  PlayerPtr player = it->second;
  m_players.erase(it);
  // A reference into the player's record, valid after the erase above only because the local
  // shared pointer still holds the player.
  const std::string& eventId = player->SfxData().eventId();
  // The binding goes only if it still names this player. After an effect change the event id may
  // already lead to the successor, and that entry must stay.
  if (auto key = m_keys.find(eventId); key != m_keys.end() && key->second == id) {
    m_keys.erase(key);
  }
  // Stopped now, destroyed once its last playback has ended.
  player->disconnect(this);
  player->Retire();
  // The disconnect above also cuts off the end report that would have removed the row, so it is
  // removed here.
  m_list->removeTrack(static_cast<quint64>(id));
  m_retired.push_back(std::move(player));
  if (!m_reaper.isActive()) {
    m_reaper.start();
  }
}

void SfxPlayerControllerImpl::Reap_() {
  std::vector<PlayerPtr> finished;
  {
    std::scoped_lock lock(m_mutex);
    for (auto it = m_retired.begin(); it != m_retired.end();) {
      // A count of 1 means that m_retired holds the only reference. A thread inside WaitUntilDone
      // holds another, and the player then waits for a later round.
      if ((*it)->Done() && it->use_count() == 1) {
        finished.push_back(std::move(*it));
        it = m_retired.erase(it);
      } else {
        ++it;
      }
    }
    if (m_retired.empty()) {
      m_reaper.stop();
    }
  }
  // Destroyed outside the lock: a destructor waits for the player's stop pool.
}

// Creates a player under an id picked by the asker and reports success or failure through the
// promise. The player counts as held by a proxy, so reloads spare it until onProxyReleased is
// called with its id.
void SfxPlayerControllerImpl::createSfxPlayer(qulonglong id, sfx::SfxDto sfx,
                                              std::shared_ptr<std::promise<void>> playerCreated) {
  Answer_(playerCreated, [&] {
    std::scoped_lock lock(m_mutex);
    if (m_players.contains(id)) {
      throw std::runtime_error("Sound effect player " + std::to_string(id) + " exists already");
    }
    FilePtr file;
    // A cached file is preferred; otherwise AMBIENT and PRIMARY effects are loaded, with the
    // manifest's path taking precedence over the one in the record. Other types cannot be loaded
    // from here and need a file already cached under their effect id.
    if (auto cached = m_files.find(sfx.effectId()); cached != m_files.end()) {
      file = cached->second;
    } else if (sfx.type() == SfxType::AMBIENT || sfx.type() == SfxType::PRIMARY) {
      std::string path = sfx.effectPath();
      if (m_manifest) {
        path = m_manifest->path(sfx.effectId()).value_or(path);
      }
      file = MakeEffectFile_(path);
      m_files[sfx.effectId()] = file;
      m_effectKeys.insert(sfx.effectId());
    } else {
      throw std::out_of_range("No sound file for effect \"" + sfx.effectId() + "\"");
    }
    PlayerPtr player = MakePlayer_(sfx, id, false);
    m_players[id] = player;
    // Leaves an existing binding of the event id alone, whereas LoadSfx_ overwrites it. A player
    // made for a proxy thus does not take the key from one already loaded.
    m_keys.try_emplace(sfx.eventId(), id);
    m_liveProxies.insert(id);
    player->SetFile(file);
    // A cached file may have reported ready long before this asker existed, so the report is
    // repeated.
    if (file->IsReady()) {
      emit sfxIsReady(QString::fromStdString(file->Path()));
    }
  });
}

// The promise is taken by reference and settled before the slot returns. An unknown effect id is
// answered with null; otherwise the pointer is borrowed and the cache keeps ownership.
void SfxPlayerControllerImpl::onSfxFileRequested(std::string effectId, std::promise<const SfxFileInterface*>& file) {
  try {
    std::scoped_lock lock(m_mutex);
    auto it = m_files.find(effectId);
    file.set_value(it == m_files.end() ? nullptr : it->second.get());
  } catch (const std::exception& error) {
    Fail_(error);
  }
}

// Finds the reporting file through sender(), so this only works when invoked by a signal. Files of
// other kinds are ignored.
void SfxPlayerControllerImpl::onIsReady() {
  if (auto* file = qobject_cast<EncryptedVorbisFile*>(sender())) {
    emit sfxIsReady(QString::fromStdString(file->Path()));
  }
}

void SfxPlayerControllerImpl::PreloadFile(const std::string& path) {
  OnOwnThread_([this, path] { Preload_(path); });
}

// Caches a file under its path, and a path already cached is not loaded again. Failures to open a
// user's file are signalled and not thrown, so callers have to look in m_files to learn the
// outcome.
void SfxPlayerControllerImpl::Preload_(const std::string& path) {
  std::scoped_lock lock(m_mutex);
  if (m_files.contains(path)) {
    return;
  }
  if (IsEffectFilePath(path)) {
    m_files[path] = MakeEffectFile_(path);
    return;
  }
  // The first refusal is retried silently; only the second is reported to the user.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      // The right side is evaluated before the map entry is created, so an exception leaves no
      // empty entry behind. CreateCustomAudioPlayer_ relies on that when it searches for the path.
      m_files[path] = MakeUserFile_(path);
      return;
    } catch (const qarn::sfx::CustomAudioException& error) {
      if (attempt == 1) {
        emit soundEffectError(QString::fromStdString(error.Priority()), QString::fromStdString(error.Message()),
                              QString::fromUtf8(error.what()));
      }
    }
  }
}

void SfxPlayerControllerImpl::play(const CustomAudioParameters& parameters) {
  OnOwnThread_([this, parameters] { PlayCustom_(parameters); });
}

// Reuses idle players that hold the same sound and creates a new one only if there is none. The
// probe needs no event id, since SameUserSound does not compare it.
void SfxPlayerControllerImpl::PlayCustom_(const CustomAudioParameters& parameters) {
  std::scoped_lock lock(m_mutex);
  const sfx::SfxDto probe = UserRecord(parameters, {});
  bool reused = false;
  for (auto& [id, player] : m_players) {
    // A player that is still sounding is passed over, so asking for the same sound again lays a
    // second playback over the first instead of cutting it short.
    if (m_list->contains(id) && m_list->isPlaying(id)) {
      continue;
    }
    const sfx::SfxDto& record = player->SfxData();
    if (record.type() != SfxType::USER_PROVIDED || !SameUserSound(record, probe)) {
      continue;
    }
    Route_(*player);
    player->Play(0.0);
    m_list->addOrPlayTrack(id, parameters.name(), parameters.file(), parameters.volume(), player->GetDuration(), 0.0,
                           true, false);
    emit playingSfx(id, QString::fromStdString(record.eventId()));
    reused = true;
  }
  if (reused) {
    return;
  }
  PlayerPtr player = CreateCustomAudioPlayer_(parameters);
  // The key was bound to the new player a moment ago under a fresh UUID, so this lookup yields
  // exactly its id.
  const std::uint64_t id = m_keys.at(player->SfxData().eventId());
  player->Play(0.0);
  m_list->addOrPlayTrack(id, parameters.file(), parameters.file(), parameters.volume(), player->GetDuration(), 0.0,
                         true, false);
}

SfxPlayerControllerImpl::PlayerPtr SfxPlayerControllerImpl::CreateCustomAudioPlayer_(
    const CustomAudioParameters& parameters) {
  const std::uint64_t id = NextPlayerId();
  const std::string file = parameters.file().toStdString();
  // A new UUID serves as event id, which keeps two players of the same file apart in m_keys.
  const sfx::SfxDto record = UserRecord(parameters, QUuid::createUuid().toString(QUuid::WithBraces).toStdString());
  if (!m_files.contains(file)) {
    Preload_(file);
  }
  auto cached = m_files.find(file);
  // Preload_ has already signalled the cause by now; the exception tells the caller that no player
  // was made.
  if (cached == m_files.end()) {
    throw qarn::sfx::CustomAudioException(
        "error", "SFX Files Map does not contain the desired file, likely due to an issue loading the source file.");
  }
  // Finished user sounds report back like any other, so their rows end and they are reused.
  PlayerPtr player = MakePlayer_(record, id, true);
  m_players[id] = player;
  m_keys.try_emplace(record.eventId(), id);
  player->SetFile(cached->second);
  return player;
}

// Stops all user players with matching settings, so overlapping playbacks of one sound end
// together. The event id given to the probe has no influence on the match.
void SfxPlayerControllerImpl::stop(const CustomAudioParameters& parameters) {
  OnOwnThread_([this, parameters] {
    std::scoped_lock lock(m_mutex);
    const sfx::SfxDto probe = UserRecord(parameters, parameters.file().toStdString());
    for (auto& [id, player] : m_players) {
      const sfx::SfxDto& record = player->SfxData();
      if (record.type() == SfxType::USER_PROVIDED && SameUserSound(record, probe)) {
        player->Stop();
      }
    }
  });
}

}  // namespace qarn::audio
