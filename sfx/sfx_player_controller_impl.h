#pragma once
// The one owner of the process's effect players, their decoded files and the
// active-audio list. Players are made from the repository's records by a reload
// (after every edit of the show's effects), by the first play by key, for the
// cross-thread proxies and for users' own audio files.
//
// Threading: the controller belongs to the thread that made it (the program's main
// thread). Its tables, file cache and list are changed only there, under one
// recursive lock; a call from another thread is run on the controller's thread and
// waited for (at most AnswerTimeout(), then SfxException "Sound effect controller did
// not answer"). A reload reads the records on Qt's global pool and applies them on
// the controller's thread. Players and files are shared: a player that a reload
// drops is stopped at once and destroyed once its playbacks have ended, and a file
// lives as long as any player or playback uses it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include "sfx/active_audio_list_model.h"
#include "sfx/custom_audio_parameters.h"
#include "sfx/sfx_dto.h"
#include "sfx/sfx_file_interface.h"
#include "sfx/sfx_manifest.h"
#include "sfx/sfx_player_controller_interface.h"
#include "sfx/sfx_player_impl.h"
#include "sfx/sfx_repository.h"

namespace qarn::audio {

using AudioDeviceType = const wchar_t*;

class SfxPlayerControllerImpl : public QObject, public SfxPlayerControllerInterface {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kAnswerTimeout{5};
  // How long a call from another thread waits for the controller (kAnswerTimeout
  // unless a test set it shorter).
  static std::chrono::milliseconds AnswerTimeout();
  // Tests only: a short wait finds a blocked controller quickly.
  static void SetAnswerTimeoutForTesting(std::chrono::milliseconds timeout);

  // The process's controller, made on the first call with that repository (which it
  // takes); later calls leave the argument with the caller. Never destroyed: before
  // the application object goes, every playback is stopped and waited for.
  static SfxPlayerControllerImpl* instance(std::unique_ptr<SfxRepository>& repository);
  // The process's controller, or null when none has been made.
  static SfxPlayerControllerImpl* existing();
  // A controller of its own (tests and tools) over the manifest in `effectFolder`.
  // It registers with the mediator like the process's controller. A broken manifest
  // throws, or, when `tolerant`, leaves effects unavailable as at start-up (one line
  // on standard error).
  static std::unique_ptr<SfxPlayerControllerImpl> MakeStandalone(std::unique_ptr<SfxRepository> repository,
                                                                 const std::filesystem::path& effectFolder,
                                                                 bool tolerant = false);
  // Player ids come from one counter for the whole process, from 1: 0 means "none".
  static std::uint64_t NextPlayerId();

  ~SfxPlayerControllerImpl() override;

  void play(const CustomAudioParameters& parameters) override;
  std::uint64_t play(const std::string& key) override;
  bool play(std::uint64_t id) override;
  void stop(bool urgent) override;
  void stop(const CustomAudioParameters& parameters) override;
  void stop(const std::string& key) override;
  void stop(std::uint64_t id) override;
  void stop() override { stop(false); }
  float GetDuration(std::uint64_t id) override;
  void SetOutputDevice(std::uint64_t id, const wchar_t* device) override;
  void SetVolume(std::uint64_t id, float volume) override;
  float Volume(std::uint64_t id) override;
  void SetReverb(std::uint64_t id, float reverb) override;
  void SetPan(std::uint64_t id, float pan) override;
  void SetSfxPath(std::uint64_t id, const std::string& path) override;
  bool Done(std::uint64_t id) override;
  // Blocks the calling thread (not the controller's) until the player has finished.
  void WaitUntilDone(std::uint64_t id) override;
  bool PlaysSameSfx(std::uint64_t id, const sfx::SfxDto& record) override;
  // Points at the player's record; read it on the controller's thread only.
  std::optional<const sfx::SfxDto*> SfxData(std::uint64_t id) override;
  std::optional<SfxPlayerInterface*> GetPlayer(const std::string& key) override;
  std::optional<SfxPlayerInterface*> GetPlayer(std::uint64_t id) override;
  void PreloadFile(const std::string& path) override;
  void FadeTo(std::string key, float volume, float duration) override;
  std::shared_ptr<qarn::sfx::ActiveAudioListModel> getActiveAudioList() override;
  void SetPosition(std::uint64_t id, double position) override;

  // A copy of the player's record (safe from any thread).
  sfx::SfxDto SfxDataCopy(std::uint64_t id);
  // Stops every playback urgently and waits up to `timeout` for the playback pool and
  // the players' stop pools. True when all ended.
  bool ShutDown(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Players stopped by a reload and not yet destroyed (for tests).
  std::size_t RetiredCount();
  // Whether a decoded file is cached under that effect id or path (for tests).
  bool HoldsFile(const std::string& key);

 signals:
  void sfxPlayerControllerImplCreated(SfxPlayerControllerImpl& controller);
  void sfxPlayerImplCreated(qulonglong id);
  void duration(qulonglong id, float val);
  void volume(qulonglong id, float val);
  void done(qulonglong id, bool val);
  void playsSameSfx(qulonglong id, bool val);
  void sfxData(qulonglong id, qarn::audio::sfx::SfxDto sfx);
  void initialize();
  // The file path of an effect file that has finished loading.
  void sfxIsReady(QString effectId);
  void soundEffectError(QString priority, QString message, QString what);
  void playingSfx(qulonglong playerId, QString eventId);
  void restartRequest(QString& eventId);
  // A reload has been applied to the tables (for tests and the effect screens).
  void reloaded();

 public slots:
  void createSfxPlayer(qulonglong id, qarn::audio::sfx::SfxDto sfx, std::shared_ptr<std::promise<void>> playerCreated);
  void onPlaySfx(qulonglong id);
  void onStopSfx(qulonglong id, bool isUrgent = false);
  void onGetDuration(qulonglong id, std::shared_ptr<std::promise<float>> promise);
  void onSetOutputDevice(qulonglong id, qarn::audio::AudioDeviceType val);
  void onSetVolume(qulonglong id, float val);
  void onVolume(qulonglong id, std::shared_ptr<std::promise<float>> promise);
  void onSetReverb(qulonglong id, float val);
  void onSetPan(qulonglong id, float val);
  void onSetSfxPath(qulonglong id, std::string path);
  void onDone(qulonglong id, std::shared_ptr<std::promise<bool>> promise);
  void onWaitUntilDone(qulonglong id);
  void onPlaysSameSfx(qulonglong id, const qarn::audio::sfx::SfxDto& sfx, std::shared_ptr<std::promise<bool>> promise);
  void onSfxData(qulonglong id, std::shared_ptr<std::promise<qarn::audio::sfx::SfxDto>> promise);
  void onSoundEffectsChanged();
  void onSfxFileRequested(std::string effectId, std::promise<const SfxFileInterface*>& file);
  void onIsReady();
  void onActiveRepositoryRequested(std::promise<SfxRepository*>* promise);
  void onPreloadCustomAudio(QString file);
  void onReplaceSfxData(qulonglong id, qarn::audio::sfx::SfxDto sfx);
  void onFadeRequested(qulonglong id, double volume, uint duration);
  void onActiveAudioListRequested(
      std::shared_ptr<std::promise<std::shared_ptr<qarn::sfx::ActiveAudioListModel>>> promise);
  void onPlayerDone(qulonglong playerId);
  void onProgress(qulonglong playerId, double progress);
  void onIsPinnedChanged(qulonglong id, bool isPinned);
  void restart(qulonglong id);
  void SetPosition(qulonglong id, double position) { SetPosition(static_cast<std::uint64_t>(id), position); }
  // A proxy was deleted: its player no longer outlives reloads.
  void onProxyReleased(qulonglong id);

 private:
  using PlayerPtr = std::shared_ptr<SfxPlayerImpl>;
  using FilePtr = std::shared_ptr<SfxFileInterface>;

  SfxPlayerControllerImpl(std::unique_ptr<SfxRepository> repository, std::unique_ptr<qarn::sfx::SfxManifest> manifest);

  template <typename Call>
  auto OnOwnThread_(Call call) -> decltype(call());
  PlayerPtr Player_(std::uint64_t id);
  PlayerPtr MakePlayer_(const sfx::SfxDto& record, std::uint64_t id, bool listen);
  FilePtr MakeEffectFile_(const std::string& path);
  FilePtr MakeUserFile_(const std::string& path);
  void Route_(SfxPlayerImpl& player);
  void ListPlaying_(std::uint64_t id, const sfx::SfxDto& record, float duration, double start);
  std::uint64_t PlayKey_(const std::string& key);
  void StopKey_(const std::string& key);
  void PlayCustom_(const CustomAudioParameters& parameters);
  PlayerPtr CreateCustomAudioPlayer_(const CustomAudioParameters& parameters);
  void Preload_(const std::string& path);
  void Apply_(const std::vector<sfx::SfxDto>& records);
  void LoadSfx_(const std::vector<sfx::SfxDto>& records);
  void PrunePlayers_(const std::vector<sfx::SfxDto>& records);
  void Retire_(std::uint64_t id);
  void Reap_();
  void Fail_(const std::exception& error);
  template <typename T, typename Call>
  void Answer_(const std::shared_ptr<std::promise<T>>& promise, Call call);

  std::unordered_map<std::string, FilePtr> m_files;
  // The keys of m_files that are effect ids (the others are paths).
  std::set<std::string> m_effectKeys;
  std::map<std::uint64_t, PlayerPtr> m_players;
  std::unordered_map<std::string, std::uint64_t> m_keys;
  std::unique_ptr<qarn::sfx::SfxManifest> m_manifest;
  std::recursive_mutex m_mutex;
  std::shared_ptr<QThreadPool> m_playbackPool;
  std::shared_ptr<qarn::sfx::ActiveAudioListModel> m_list;
  std::unique_ptr<SfxRepository> m_repository;

  std::set<std::uint64_t> m_liveProxies;
  std::vector<PlayerPtr> m_retired;
  QTimer m_reaper;
  std::mutex m_reloadMutex;
  std::vector<QFuture<void>> m_reloads;
  // Reloads started (any thread) and the newest one applied (the controller's thread).
  std::atomic<std::uint64_t> m_reloadsStarted{0};
  std::uint64_t m_reloadApplied = 0;
};

}  // namespace qarn::audio
