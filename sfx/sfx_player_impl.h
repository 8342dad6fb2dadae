#pragma once
// Plays one effect. Each playback runs on a thread of the shared playback pool with
// its own sink, stream and local event loop, which blocks that thread until the
// playback ends. Fades are stepped volume ramps (linear in decibels, one step every
// 30 ms) on the player's own stop pool, so a busy playback pool never keeps an
// effect from stopping. Calls on a sink from other threads are posted to its
// playback's thread.
//
// Fades: a new fade request supersedes the one stepping (which just stops; the new
// one starts from the current volume), and so does SetVolume, which also sets the
// level of every running playback that is not stopping. Only an urgent stop ends a playback at once;
// a fade with stopAfterFade ends it when the ramp is done, and once one is asked no
// fade but another such supersedes it. A fade too short for one step sets its
// target at once.
//
// sfxFinished comes once per playback, from the playback's own thread, when it has
// ended (before Done() counts it out); the ends of several playbacks are told one at
// a time. It names the playback it ends: each Play is numbered, from 1, so a listener
// that heard of a later Play knows an earlier playback's end is not the later one's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "sfx/sfx_dto.h"
#include "sfx/sfx_file_interface.h"
#include "sfx/sfx_player_interface.h"

namespace qarn::audio {

class SfxPlayerImpl : public QObject, public SfxPlayerInterface {
  Q_OBJECT

 public:
  // Fade steps are this far apart.
  static constexpr uint32_t kFadeStepMs = 30;
  // The quietest level a fade reaches (-80 dB).
  static constexpr float kFadeFloor = 0.0001f;

  SfxPlayerImpl(sfx::SfxDto record, std::shared_ptr<QThreadPool> playbackPool, std::shared_ptr<QThreadPool> stopPool,
                QObject* parent = nullptr);
  // Ends every playback urgently and waits for them.
  ~SfxPlayerImpl() override;

  void Play(double start) override;
  void Stop(bool isUrgent) override;
  void Stop() override { Stop(false); }
  void SetOutputDevice(const wchar_t* deviceId) override;
  void SetVolume(float volume) override;
  float Volume() override;
  void SetReverb(float reverb) override;
  void SetPan(float pan) override;
  void SetSfxPath(const std::string& path) override;
  void ReplaceSfxData(const sfx::SfxDto& other) override;
  float GetDuration() override;
  void FadeTo(float volume, uint32_t milliseconds) override;
  bool Done() override;
  void WaitUntilDone() override;
  // The number of the newest playback asked for (the last Play); 0 before the first.
  std::uint64_t LastPlayback() const { return m_playbacksAsked.load(); }
  // Whether the end of that playback, or of a later one, has been told.
  bool EndTold(std::uint64_t playback) const { return m_lastEndTold.load() >= playback; }
  // Waits up to `msecs` for the fade and stop tasks still running; true when none is left.
  bool WaitForStopTasks(int msecs);
  bool PlaysSameSfx(const sfx::SfxDto& other) override;
  // The record itself; valid while the player lives. Read it on the owner's thread.
  const sfx::SfxDto& SfxData() const override;

  // The decoded sound (not owned; it must outlive the player's playbacks).
  // Playbacks wait until it is ready; a failed source ends them at once.
  void SetFile(SfxFileInterface* source);
  // The same, sharing the sound: it lives while the player or a playback uses it.
  void SetFile(std::shared_ptr<SfxFileInterface> source);
  // Ends every playback urgently, and so every playback still queued, for good: the
  // player plays no more and may be destroyed once Done().
  void Retire();
  void SetPosition(double fraction);
  void Restart();

  // The device id set through SetOutputDevice, UTF-8; empty for the default output.
  std::string OutputDeviceId() const;

 signals:
  void cancelSfx(bool isUrgent);
  void sfxFinished(QString eventId, quint64 playback);
  void sfxFileRequested(std::string effectId, std::promise<const SfxFileInterface*>& file);
  void fadeRequested(float volume, uint32_t milliseconds, bool stopAfterFade = false);
  void fadeSuspensionRequested();
  void fadeResumeRequested();
  void fadeCancellationRequested();
  void progress(double value);
  void restartRequested();
  void jumpToPosition(double position);

 private:
  struct Playback;

  void StartPlayer(double start, uint64_t stopGeneration, uint64_t number);
  void FadeIn(const std::shared_ptr<Playback>& playback);
  void FadeOut(const std::shared_ptr<Playback>& playback);
  void RequestFade_(const std::shared_ptr<Playback>& playback, float target, uint32_t milliseconds, bool stopAfterFade);
  void FadeTo_(std::shared_ptr<Playback> playback, uint64_t generation, float target, uint32_t milliseconds,
               bool stopAfterFade);
  void UrgentStop_(const std::shared_ptr<Playback>& playback);
  // Emits sfxFinished for one playback that has ended, under m_finishedMutex.
  void TellFinished_(const sfx::SfxDto& record, uint64_t playback);
  std::vector<std::shared_ptr<Playback>> Playbacks_() const;
  std::shared_ptr<sfx::SfxDto> Record_() const;

  std::atomic<int> m_activePlaybacks{0};
  std::atomic<uint64_t> m_playbacksAsked{0};
  std::atomic<uint64_t> m_lastEndTold{0};
  std::shared_ptr<sfx::SfxDto> m_record;
  std::shared_ptr<QThreadPool> m_playbackPool;
  std::shared_ptr<QThreadPool> m_stopPool;
  SfxFileInterface* m_source = nullptr;
  std::shared_ptr<SfxFileInterface> m_sharedSource;
  std::string m_deviceId;
  std::atomic<bool> m_loggedMissingDevice{false};
  std::atomic<bool> m_shuttingDown{false};
  // Advanced by every stop, so a playback still queued when a stop comes never starts.
  std::atomic<uint64_t> m_stopGeneration{0};

  mutable std::mutex m_mutex;
  std::condition_variable m_doneChanged;
  // Held only while sfxFinished is emitted; taken while no other lock of the player is held.
  std::mutex m_finishedMutex;
  std::vector<std::shared_ptr<Playback>> m_playbacks;
};

}  // namespace qarn::audio
