#pragma once
// Plays a show whose songs exist as pre-rendered audio, one enciphered audio file
// per song, kept in step with the show's ticks and change log. The output chain
// (pitch and tempo filter over the device output) pulls content frames through the
// engine-side interface; the CVShowControl clips every read to the show's action
// points and the converter turns the output's elapsed count into the audible tick.
//
// Each song's file is decoded on a loader thread of its own; after every load the
// song and its previous and next songs with audio are resident or loading, and
// everything else goes to the content deleter. A loader's failure stays with the
// song that failed: it stops a load, play or seek only while that song is the one
// being played or loaded.
//
// Locks: the player mutex guards the flags, the contents and the loaders; it is
// released before joining any thread, before waiting for a loader and before any
// output call that fills, starts, pauses or resets (a fill holds the seek lock and
// then takes the player mutex). The fade
// threads never block on it (FadeToThread only tries it).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/audio_player_output_interface.h"
#include "audio/audio_sample_content.h"
#include "audio/audio_sample_output_interface.h"
#include "audio/audio_sample_output_queue.h"
#include "core/show_data.h"
#include "corvane/cv_show_control.h"
#include "corvane/file_loader.h"
#include "corvane/samples_ticks_converter.h"
#include "kit/flag.h"
#include "kit/numeric_string_compare.h"
#include "player_core/interface.h"
#include "player_core/player.h"

namespace qarn_audio {
class AudioSampleOutputImpl;
}

class SongNotLoaded : public std::runtime_error {
 public:
  explicit SongNotLoaded(const std::string& message) : std::runtime_error(message) {}
};

class MP3NoMatchError : public InterfaceError {
 public:
  explicit MP3NoMatchError(const std::string& message) : InterfaceError(message) {}
};

class AudioPlayer : public Player, public qarn_audio::AudioPlayerOutputInterface {
 public:
  class NoAudioForSong : public std::out_of_range {
   public:
    explicit NoAudioForSong(const std::string& songNumber) : std::out_of_range(songNumber) {}
  };
  class AudioFormatError : public std::runtime_error {
   public:
    explicit AudioFormatError(const std::string& reason) : std::runtime_error(reason) {}
  };
  using SongFiles = std::map<std::string, std::string, kit::NumericStringCompare>;

  AudioPlayer(const std::string& showDirectory, const qarn_midi::ShowData& showData, SongFiles songFiles, bool flag);
  ~AudioPlayer() override;

  // Tests: the device the next output opens (a buffer paced by a manual clock).
  void SetDeviceOpener(qarn_audio::AudioSampleOutputQueue::DeviceOpener opener);

  // --- Player ---
  double GetElapsedSeconds() override;
  ShowControl& GetShowControl() override { return m_showControl; }
  CVShowControl& GetCVShowControl() { return m_showControl; }
  double GetTotalDurationSeconds() override;
  bool GetOutputShouldRun() const override;
  void LoadSong(const std::string& songNumber) override;
  bool NextSong() override;
  void Pause(bool keepFade) override;
  void Fade(std::function<void()> done, float seconds) override;
  void FadeTo(std::function<void()> done, float seconds, float target) override;
  void PreviousSong() override;
  using Player::SetVolume;
  bool SetVolume(double value, qarn_audio::VolumeType type) override;
  using Player::GetVolume;
  double GetVolume(qarn_audio::VolumeType type) override;
  void Seek(unsigned tick) override;
  void SeekLeft() override;
  void SeekRight() override;
  void SetAttaccaState(const std::string& songNumber, unsigned char state) override;
  void PrepareForExit() override;
  void Shutdown() override;
  void Stop() override;
  void StopAndReset() override;
  void SetTimeCodeCallback(std::function<void(double, double, double)> callback) override;
  void SetFullFrameTimeCodeCallback(std::function<void(double)> callback) override;
  void CancelFade(bool jumpToTarget) override;
  void SetOutputDeviceUid(const char* uid) override;

  // --- engine side ---
  void ResetPlayer() override;
  void Play() override;
  void AddToSampleIndex(long long frames) override;
  qarn_audio::SampleCountBase GetNextReadSampleCount(qarn_audio::SampleCountBase count) override;
  bool GetUserRequestedSeek() override;
  bool GetSeekRequestedWhileNotPlay() override;
  long long GetNextCaesuraSampleIndex(long long frame) override;
  bool GetJumpIsNext() override;
  bool GetCutToEndOfSongIsNext() override;
  void ProcessLoopEventsAtCurrentTickIndex() override;
  long long GetSampleIndex() override;
  void PauseAndClearApproachingStop() override;
  void NotifyApproachingStop() override;
  unsigned int GetLastJumpSampleIndex() override;
  long long GetJumpTargetSampleIndex() override;
  void LoadNextSongAttacca() override;
  bool GetAttaccaHasOccurred() override;
  bool OnCaesuraStop() override;
  void NotifyOutputHasStopped() override;
  std::recursive_mutex& GetSeekLock() override;
  long long ReadSamplesAt(long long frame, long long* frameCount, void* destination) override;
  long long ReadSamples(qarn_audio::SampleCountBase* count, void* destination) override;
  void GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* halfSteps) override;
  void GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* halfSteps) override;
  void GetDspFactorsAt(long long frame, long double* tempoScale, int* halfSteps) override;
  void AdjustNextJumpSampleIndex(long long frames) override;
  void SkipAheadSamplesOnNextJump(unsigned int frames) override;
  void ResetForRecovery(long long frame, long long elapsed) override;
  void ResetForRecoveryAdvance(long long frame, long long elapsed) override;
  bool HasPendingCaesura() override { return Player::HasPendingCaesura(); }
  bool CurrentSongIsAttacca() override { return Player::CurrentSongIsAttacca(); }
  void GUINotifyCaesura() override { Player::GUINotifyCaesura(); }
  bool GetJump() override { return Player::GetJump(); }
  void ClearJump() override { Player::ClearJump(); }
  bool GetJumpForVampRepeatOrCut() override { return Player::GetJumpForVampRepeatOrCut(); }
  bool GetFermataCanceledCaesura() override { return Player::GetFermataCanceledCaesura(); }

  // --- other operations ---
  // Rethrows the latest loader failure on the calling thread, once.
  void ThrowIfThreadExceptions();
  void PrintLast20();
  long long GetElapsedSampleCount();
  unsigned GetSampleRateHz();
  double GetTotalSampleCount();
  unsigned GetCurrentStartTickIndex();
  void StopAllEffects();
  void StopAmbientEffects();
  void StopPrimaryEffects();
  bool GetAudibleTickIndex(unsigned* tick);
  void FadeThread(std::function<void()> done, float seconds);
  void FadeToThread(std::function<void()> done, float seconds, float start, float target, PlayerState previous);
  // The active song's loader failed (waits until its loader has reported).
  bool GetFileLoaderErrorOccurred();
  // Songs whose content is resident or loading.
  std::set<std::string> GetResidentOrLoadingSongs();
  size_t GetContentToDeleteCount();
  SamplesTicksConverter& GetConverter() { return m_converter; }

 protected:
  void DoSeek_(unsigned tick) override;

 private:
  struct LoaderFailure {
    FileLoaderErrorId id = FileLoaderErrorId::none;
    std::string reason;
  };

  // An attacca load runs on the output's fill thread and never waits for a decode.
  bool DoLoadSongAndGetIsFinished_(const std::string& songNumber, bool attacca = false);
  // The active song came by attacca and its audio is still being decoded: the output
  // plays silence and the song's position holds.
  bool AttaccaAudioPending_();
  void DoSeek_(unsigned tick, bool waitForLoader);
  void PreLoadAudio_(const std::string& songNumber);
  // Under the player mutex.
  void StartFileLoader_(const std::string& songNumber);
  void StartDeferredFileLoaders_();
  std::set<std::string> GetNeededFiles_(const std::string& songNumber);
  std::string GetNextSongWithAudio_(const CL::ChangeLog& log, const std::string& songNumber);
  std::string GetPreviousSongWithAudio_(const CL::ChangeLog& log, const std::string& songNumber);
  void CleanUpFileLoaderThread_(const std::string& songNumber);
  void CleanUpExtraFileLoaderThreads_(const std::set<std::string>& needed);
  void FileLoaderFinished_(FileLoaderData* loader);
  bool CheckFileLoaderExceptions(FileLoaderData* loader);
  bool WaitForLoaderAndGetNoErrors_();
  bool SongHasFailure_(const std::string& songNumber);
  void DeleteUnusedAudioContent();
  bool SeekToCaesuraStop_();
  bool StopOutputForReset_();
  void CreateOutput_(const qarn_audio::AudioSampleContent& content);
  void LoadOrNotify_(const std::string& songNumber);
  bool OnFadeThread_() const;
  // The output, for calls that fill or wait: they take the seek lock, and a fill
  // holding it takes the player mutex, so they are never made under the player mutex.
  qarn_audio::AudioSampleOutputInterface* Output_();
  void JoinFadeThread_();

  const std::string m_showDirectory;
  std::unique_ptr<qarn_audio::AudioSampleOutputInterface> m_output;
  qarn_audio::AudioSampleOutputImpl* m_outputImpl = nullptr;
  SamplesTicksConverter m_converter;
  CVShowControl m_showControl;
  uint32_t m_lastAudibleTickIndex = 0;
  int32_t m_attaccaStartSampleCount = 0;
  uint32_t m_approachingStopTickIndex = 0;
  bool m_outputInitialized = false;
  bool m_loadSongAttaccaIsWaiting = false;
  bool m_userRequestedSeek = false;
  bool m_seekRequestedWhileNotPlay = false;
  bool m_attaccaHasOccurred = false;
  bool m_attaccaHoldsPosition = false;
  // Silence was played for a pending attacca song: its start is anchored anew at the
  // elapsed count where its audio begins.
  bool m_attaccaSilence = false;
  bool m_stopRequested = false;
  bool m_approachingStop = false;
  std::map<std::string, std::unique_ptr<qarn_audio::AudioSampleContent>> m_loadedContent;
  std::queue<std::unique_ptr<qarn_audio::AudioSampleContent>> m_contentToDelete;
  const SongFiles m_songFiles;
  std::map<std::string, FileLoaderData*> m_fileLoaders;
  // An attacca song's target is decoded first: these neighbours start once the
  // target's loader has reported.
  std::set<std::string> m_deferredLoads;
  std::string m_deferredUntil;
  // Set when destruction begins: no loader starts after that.
  bool m_closing = false;
  kit::Flag m_waitForAudio{"AudioPlayer_WaitForAudio"};
  kit::Flag m_playerIsResetting{"AudioPlayer_PlayerIsResetting"};
  kit::Flag m_fileLoaderIsFinishing{"AudioPlayer_FileLoaderIsFinishing"};
  std::thread m_deleterThread;
  std::unique_ptr<AudioContentDeleterThreadData> m_deleterData;

  // Loader outcomes, per song; the latest failure is rethrown once.
  std::mutex m_loaderErrorMutex;
  std::condition_variable m_loaderReported;
  std::map<std::string, LoaderFailure> m_loaderFailures;
  bool m_hasLatestFailure = false;
  LoaderFailure m_latestFailure;

  // Loader completions still running on their (detached) threads.
  std::mutex m_inFlightMutex;
  std::condition_variable m_inFlightDone;
  int m_loaderCallbacksInFlight = 0;

  std::recursive_mutex m_mutex;  // the player mutex
  std::recursive_mutex m_fadeMutex;
  std::thread m_fadeThread;
  std::string m_silenceLoggedFor;
  qarn_audio::AudioSampleOutputQueue::DeviceOpener m_deviceOpener;
};
