/*
 * Plays a show's songs from decoded audio files. A load decodes the song and its neighbours on
 * loader threads, which publish the audio in a shared map; the first load also creates the output.
 * The output side then asks this object for samples, jumps and positions, which it answers from
 * that map and from m_showControl. The player mutex guards the map and the flags. Loader joins and
 * output stops are made without holding it, because those threads take it too. The position shown
 * to the user follows the output's elapsed sample count.
 */
#include "corvane/audio_player.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <shared_mutex>
#include <vector>

#include "audio/audio_errors.h"
#include "audio/audio_sample_output_impl.h"
#include "audio/pitch_tempo_audio_filter.h"
#include "core/active_change_log.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "kit/cout_buffer.h"
#include "kit/path.h"
#include "player_core/gui_update.h"
#include "player_core/navigation.h"

using qarn_audio::SampleCountBase;
using qarn_audio::VolumeType;

namespace {

// A stop the output refuses this often is given up.
constexpr int kStopAttempts = 11;
// FadeThread and FadeToThread count their steps by dividing by a literal 25, so that divisor and
// this step must stay equal or a fade lasts longer or shorter than asked.
constexpr auto kFadeStep = std::chrono::milliseconds(25);
// A song more than this far in goes back to its start instead of to the previous song.
constexpr unsigned kPreviousSongWindow = 1920;

}  // namespace

AudioPlayer::AudioPlayer(const std::string& showDirectory, const qarn_midi::ShowData& showData, SongFiles songFiles,
                         bool flag)
    : Player(showDirectory),
      m_showDirectory(showDirectory),
      m_showControl(
          GetActiveSongNumberRef(), showData, m_converter, GetUserControls(), [this] { return SeekToCaesuraStop_(); },
          flag),
      m_songFiles(std::move(songFiles)) {
  // The publisher is installed before its generator starts, because the generator is reached
  // through GetGuiUpdate. From then on GetAudibleTickIndex can be called from another thread, even
  // though no output exists until the first load.
  gui::SetGuiUpdate(
      std::make_unique<gui::GuiUpdate>(*this, [this](unsigned* tick) { return GetAudibleTickIndex(tick); }));
  gui::GetGuiUpdate().StartUpdateGenerator();
  m_deleterData = StartAudioContentDeleterThread([](AudioPlayer* player) { player->DeleteUnusedAudioContent(); }, this,
                                                 m_deleterThread);
}

AudioPlayer::~AudioPlayer() {
  {
    // The output's threads still run (an end of song loads the next one there) until
    // Shutdown below: from now on they start no loader that the clean-up would miss.
    std::scoped_lock lock(m_mutex);
    m_closing = true;
    m_deferredLoads.clear();
  }
  m_deleterData->Stop();
  if (m_deleterThread.joinable())
    m_deleterThread.join();
  {
    std::scoped_lock lock(m_fadeMutex);
    m_fadeCancelRequested = true;
    if (m_fadeThread.joinable())
      m_fadeThread.join();
  }
  // With an empty set of needed songs every listed loader counts as extra, so all of them are
  // joined and released here.
  CleanUpExtraFileLoaderThreads_({});
  {
    std::unique_lock lock(m_inFlightMutex);
    m_inFlightDone.wait(lock, [this] { return m_loaderCallbacksInFlight == 0; });
  }
  Shutdown();
  {
    // The audio is freed only after Shutdown has ended the output's threads, since ReadSamples
    // reads from this map.
    std::scoped_lock lock(m_mutex);
    m_loadedContent.clear();
    while (!m_contentToDelete.empty())
      m_contentToDelete.pop();
  }
  // Not under the player mutex: the publisher's thread takes it for the position,
  // and removing the publisher joins that thread.
  gui::SetGuiUpdate(nullptr);
}

void AudioPlayer::SetDeviceOpener(qarn_audio::AudioSampleOutputQueue::DeviceOpener opener) {
  // The opener is used only when CreateOutput_ runs, so it has to be set before the first load; an
  // output that already exists is not touched.
  std::scoped_lock lock(m_mutex);
  m_deviceOpener = std::move(opener);
}

// ---------------------------------------------------------------------------
// Player operations

double AudioPlayer::GetElapsedSeconds() {
  std::scoped_lock lock(m_mutex);
  if (!m_output)
    return 0.0;
  // Elapsed frames divided by the rate: 441000 frames at 44100 Hz are 10 seconds.
  return static_cast<double>(m_output->GetElapsedSampleCount()) / m_output->GetSampleRateHz();
}

double AudioPlayer::GetTotalDurationSeconds() {
  // This throws SongNotLoaded while the active song's audio is not in memory; the 0 below covers
  // only a missing output.
  const double frames = GetTotalSampleCount();
  std::scoped_lock lock(m_mutex);
  if (!m_output)
    return 0.0;
  return frames / m_output->GetSampleRateHz();
}

bool AudioPlayer::GetOutputShouldRun() const {
  // The cast is needed only to lock the mutex from a const method.
  auto* self = const_cast<AudioPlayer*>(this);
  std::scoped_lock lock(self->m_mutex);
  return m_output && m_output->GetOutputShouldRun();
}

void AudioPlayer::LoadOrNotify_(const std::string& songNumber) {
  // There are three outcomes: audio already in memory is reset and ready, a failed decode is
  // reported, and for a decode that succeeds later FileLoaderFinished_ does the reset.
  // GetFileLoaderErrorOccurred can block until the decode has reported.
  if (DoLoadSongAndGetIsFinished_(songNumber))
    ResetPlayer();
  else if (GetFileLoaderErrorOccurred())
    notify::guiDispatcher.SendPlayerExceptionNotification();
}

void AudioPlayer::LoadSong(const std::string& songNumber) {
  // The old song is stopped first. Stop marks the stop as requested, so the output's notice is not
  // passed on as an end of song.
  Stop();
  if (DoLoadSongAndGetIsFinished_(songNumber)) {
    SetVolume(m_showControl.VolumeAtTick(gui::GetGuiUpdate().GetTickIndex()), VolumeType::Main);
    ResetPlayer();
  } else if (GetFileLoaderErrorOccurred()) {
    notify::guiDispatcher.SendPlayerExceptionNotification();
  }
}

bool AudioPlayer::NextSong() {
  Stop();
  notify::guiDispatcher.SendPlaybackStopped();
  const std::string current = GetActiveSongNumberRef().Get();
  // An empty name stands for "no later song with audio". In that case the current song goes back
  // to its start and the method returns true.
  std::string next;
  {
    std::scoped_lock lock(m_mutex);
    ActiveChangeLogShared log;
    try {
      next = GetNextSongWithAudio_(log.Get(), current);
    } catch (const qarn_ext::EndOfShow&) {
      next.clear();
    }
  }
  if (next.empty()) {
    Seek(0);
    return true;
  }
  LoadOrNotify_(next);
  SetVolume(m_showControl.VolumeAtTick(gui::GetGuiUpdate().GetTickIndex()), VolumeType::Main);
  return false;
}

void AudioPlayer::PreviousSong() {
  Stop();
  notify::guiDispatcher.SendPlaybackStopped();
  // With a start tick of 960 the limit is 2880: at tick 2881 the song restarts, at 2880 or earlier
  // the previous song is loaded.
  if (m_showControl.GetStartTickIndex() + kPreviousSongWindow < gui::GetGuiUpdate().GetTickIndex()) {
    Seek(0);
    return;
  }
  std::string previous;
  {
    ActiveChangeLogShared log;
    try {
      previous = GetPreviousSongWithAudio_(log.Get(), GetActiveSongNumberRef().Get());
    } catch (const qarn_ext::StartOfShow&) {
      previous.clear();
    }
  }
  if (previous.empty())
    Seek(0);
  else
    LoadOrNotify_(previous);
}

std::string AudioPlayer::GetNextSongWithAudio_(const CL::ChangeLog& log, const std::string& songNumber) {
  // Walks the show order until a song has an audio file. If songs 1, 2 and 3 follow each other and
  // 2 has no file, the song after 1 is 3. The loop has no end test of its own: it relies on
  // get_song_after throwing EndOfShow.
  std::string song = songNumber;
  for (;;) {
    song = qarn_ext::get_song_after(log, song);
    if (m_songFiles.contains(song))
      return song;
  }
}

std::string AudioPlayer::GetPreviousSongWithAudio_(const CL::ChangeLog& log, const std::string& songNumber) {
  std::string song = songNumber;
  for (;;) {
    song = qarn_ext::get_song_before(log, song);
    if (m_songFiles.contains(song))
      return song;
  }
}

void AudioPlayer::Pause(bool keepFade) {
  const PlayerState state = GetPlayerState();
  if (state != PlayerState::Playing && state != PlayerState::Faded)
    return;
  // Cancelling the fade also puts the Fade volume back to 1.0, so the song does not resume half
  // faded.
  if (state == PlayerState::Faded && !keepFade)
    CancelFade(true);
  SetPlayerState(PlayerState::Paused);
  if (auto* output = Output_())
    output->Pause();
  notify::guiDispatcher.SendPlaybackPaused();
}

void AudioPlayer::Stop() {
  const PlayerState state = GetPlayerState();
  if (state == PlayerState::Stopped)
    return;
  if (state == PlayerState::Faded) {
    SetPlayerState(PlayerState::Stopped);
    CancelFade(true);
  }
  qarn_audio::AudioSampleOutputInterface* output = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    // Tells NotifyOutputHasStopped that this stop was asked for; without it the notice would be
    // reported as the end of the song.
    m_stopRequested = true;
    output = m_output.get();
  }
  // Not under the player mutex: the output's stop notice takes it.
  if (output != nullptr)
    output->Stop(true);
  if (GetPlayerState() == PlayerState::Paused || output == nullptr)
    SetPlayerState(PlayerState::Stopped);
  // An output that had already stopped gives no notice: nothing is left to wait for.
  if (output != nullptr && !output->GetOutputIsRunning() && GetPlayerState() != PlayerState::Stopped) {
    SetPlayerState(PlayerState::Stopped);
    std::scoped_lock lock(m_mutex);
    m_stopRequested = false;
  }
}

void AudioPlayer::StopAndReset() {
  bool running = false;
  {
    std::scoped_lock lock(m_mutex);
    running = m_output && m_output->GetOutputIsRunning();
  }
  if (!IsStopped() && running)
    Stop();
  ResetPlayer();
}

bool AudioPlayer::SetVolume(double value, VolumeType type) {
  double combined = 0.0;
  bool result = false;
  {
    std::scoped_lock lock(m_mutex);
    if (!m_output)
      return false;
    // Values above 1.0 are cut to 1.0. The GUI is sent the Product volume, not the single volume
    // just set, and only after the mutex is released.
    result = m_output->SetVolume(std::min(value, 1.0), type);
    combined = m_output->GetVolume(VolumeType::Product);
  }
  notify::guiDispatcher.SendVolume(static_cast<float>(combined));
  return result;
}

double AudioPlayer::GetVolume(VolumeType type) {
  std::scoped_lock lock(m_mutex);
  return m_output ? m_output->GetVolume(type) : 1.0;
}

void AudioPlayer::Seek(unsigned tick) {
  {
    std::scoped_lock lock(m_mutex);
    // GetUserRequestedSeek reads and clears this. An attacca calls DoSeek_ directly and leaves the
    // flag alone, so its jump does not count as the user's.
    m_userRequestedSeek = true;
  }
  DoSeek_(tick);
  SetVolume(m_showControl.VolumeAtTick(tick), VolumeType::Main);
}

void AudioPlayer::SeekLeft() { Seek(m_showControl.GetSeekLeft()); }

void AudioPlayer::SeekRight() {
  // With no later marker there is nowhere to go: the exception ends here and the position stays.
  try {
    Seek(m_showControl.GetSeekRight());
  } catch (const qarn_ext::NoNextMarker&) {
  }
}

void AudioPlayer::SetAttaccaState(const std::string& songNumber, unsigned char state) {
  Player::SetAttaccaState(songNumber, state);
  // Around the song being played: preloading around another song would evict the
  // audio that is playing. A song that turns attacca gets its target decoded first.
  PreLoadAudio_(GetActiveSongNumberRef().Get());
}

void AudioPlayer::PrepareForExit() {
  std::scoped_lock lock(m_mutex);
  if (m_output)
    m_output->PrepareForExit();
}

void AudioPlayer::Shutdown() {
  qarn_audio::AudioSampleOutputImpl* impl = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    impl = m_outputImpl;
  }
  // The output's threads take the player mutex in their notices: stop the output and
  // end its threads first, holding nothing, then destroy it.
  if (impl != nullptr) {
    if (impl->GetOutputIsRunning()) {
      {
        std::scoped_lock lock(m_mutex);
        m_stopRequested = true;
      }
      impl->Stop(true);
    }
    impl->ExitThreads();
  }
  std::scoped_lock lock(m_mutex);
  // The three members are cleared together: a second call then finds nothing to stop, and a later
  // load creates a new output.
  m_output.reset();
  m_outputImpl = nullptr;
  m_outputInitialized = false;
}

void AudioPlayer::SetTimeCodeCallback(std::function<void(double, double, double)>) {}
void AudioPlayer::SetFullFrameTimeCodeCallback(std::function<void(double)>) {}

void AudioPlayer::SetOutputDeviceUid(const char* uid) {
  // The base class is told even when no output exists yet; CreateOutput_ asks GetOutputDeviceUid
  // when it opens one.
  Player::SetOutputDeviceUid(uid);
  std::scoped_lock lock(m_mutex);
  if (m_output)
    m_output->SetOutputDeviceByUid(uid);
}

// ---------------------------------------------------------------------------
// Transport on the engine side

qarn_audio::AudioSampleOutputInterface* AudioPlayer::Output_() {
  std::scoped_lock lock(m_mutex);
  return m_output.get();
}

// Returns true when no output is running or a stop was accepted. After 11 refused attempts it
// returns false, and the caller must not reset under a running output.
bool AudioPlayer::StopOutputForReset_() {
  qarn_audio::AudioSampleOutputInterface* output = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    output = m_output.get();
    if (output == nullptr || !output->GetOutputIsRunning())
      return true;
    m_stopRequested = true;
  }
  for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
    if (output->Stop(true))
      return true;
  }
  return false;
}

void AudioPlayer::ResetPlayer() {
  if (!StopOutputForReset_()) {
    kit::CoutBuffer() << "[WARNING] ResetPlayer was called while output was running. Unable to stop output."
                      << kit::endl;
    return;
  }
  // Raised until this method returns. DoLoadSongAndGetIsFinished_ waits for it, so a load on
  // another thread does not change the song in the middle of a reset.
  kit::Flag::ScopedRaise resetting(m_playerIsResetting, "");
  {
    std::scoped_lock lock(m_mutex);
    Player::ResetForRecovery();  // clears the caesura-cancel request
    // The next call of GetSeekRequestedWhileNotPlay reports the reset as a seek. The other flags
    // are cleared so that nothing from an earlier attacca or stop shapes the new position.
    m_seekRequestedWhileNotPlay = true;
    m_attaccaHasOccurred = false;
    m_attaccaHoldsPosition = false;
    m_attaccaSilence = false;
    m_stopRequested = false;
    m_approachingStop = false;
    m_lastAudibleTickIndex = 0;
    m_attaccaStartSampleCount = 0;
    m_approachingStopTickIndex = 0;
  }
  // Matches m_attaccaStartSampleCount above: both count elapsed frames from 0 again after a reset.
  m_converter.SetElapsedSampleCountAtAudioStart(0);
  // When FullReset returns false, the buffers are filled again here, so that they hold audio from
  // the new position.
  if (!m_showControl.FullReset()) {
    if (auto* output = Output_())
      output->FillOutputBuffers();
    EnsureGuiIsCurrent();
  }
}

void AudioPlayer::Play() {
  // A song that is still decoding holds Play here until its audio is ready. After a failed decode
  // the GUI is told and the output is not started.
  if (!WaitForLoaderAndGetNoErrors_()) {
    if (GetFileLoaderErrorOccurred())
      notify::guiDispatcher.SendPlayerExceptionNotification();
    return;
  }
  // A fading player is in state Faded, not Playing, so after the cancel it takes the branch below
  // and returns to Playing.
  CancelFade(true);
  if (GetPlayerState() != PlayerState::Playing) {
    SetPlayerState(PlayerState::Playing);
    if (auto* output = Output_())
      output->Start();
  }
  notify::guiDispatcher.SendPlaybackStarted();
  gui::GetGuiUpdate().Unpause();
}

void AudioPlayer::NotifyOutputHasStopped() {
  SetPlayerState(PlayerState::Stopped);
  {
    std::scoped_lock lock(m_mutex);
    // The flag covers one stop and is used up here. A stop that nobody requested means that the
    // song ran out, and only that is announced.
    if (m_stopRequested) {
      m_stopRequested = false;
      return;
    }
  }
  notify::callbackDispatcher.Notify(notify::names::stopped_at_end_of_song);
}

void AudioPlayer::DoSeek_(unsigned tick) { DoSeek_(tick, true); }

// Stops a paused output that is still running, waits for the song's audio if asked, then moves
// m_showControl with the output's seek flag raised. Pass false for waitForLoader on the output's
// fill thread, which must not block on a decode.
void AudioPlayer::DoSeek_(unsigned tick, bool waitForLoader) {
  const PlayerState state = GetPlayerState();
  {
    std::scoped_lock lock(m_mutex);
    if (state != PlayerState::Playing && state != PlayerState::Faded)
      m_seekRequestedWhileNotPlay = true;
  }
  qarn_audio::AudioSampleOutputInterface* output = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    output = m_output.get();
  }
  if (state == PlayerState::Paused && output != nullptr && output->GetOutputIsRunning()) {
    {
      std::scoped_lock lock(m_mutex);
      m_stopRequested = true;
    }
    bool stopped = false;
    for (int attempt = 0; attempt < kStopAttempts && !stopped; ++attempt)
      stopped = output->Stop(true);
    if (!stopped) {
      kit::CoutBuffer() << "Unable to stop playback to complete seek." << kit::endl;
      return;
    }
  }
  if (waitForLoader && !WaitForLoaderAndGetNoErrors_())
    return;
  // Checked again because the wait above gives other threads time to start the output.
  if (state == PlayerState::Paused && output != nullptr && output->GetOutputIsRunning())
    return;
  // The flag stays raised while the position changes. It has to come down on each way out, which
  // is why the exception path lowers it before throwing on.
  kit::Flag* seekFlag = output != nullptr ? &output->SetAndRetrieveSeekFlag() : nullptr;
  try {
    if (!m_showControl.Seek(tick)) {
      const PlayerState now = GetPlayerState();
      // While not playing, the buffers still hold audio from the old position, so the counts are
      // reset and the buffers filled again. During playback the output is left to run on.
      if (now != PlayerState::Playing && now != PlayerState::Faded) {
        m_showControl.ResetGuiUpdate();
        m_converter.ResetElapsedSampleCounts();
        if (output != nullptr)
          output->FillOutputBuffers();
      }
      EnsureGuiIsCurrent();
    }
  } catch (...) {
    if (seekFlag != nullptr)
      seekFlag->LowerIfRaised();
    throw;
  }
  if (seekFlag != nullptr)
    seekFlag->LowerIfRaised();
}

// ---------------------------------------------------------------------------
// Loading and preloading

void AudioPlayer::CreateOutput_(const qarn_audio::AudioSampleContent& content) {
  // The caller holds the player mutex. Output and filter refer to each other: the output is built
  // on the filter, then the filter receives a pointer to the output and finally its ownership.
  // m_output owns the filter, so m_outputImpl is a plain pointer into what m_output owns and is
  // valid only as long as m_output is.
  auto filter = std::make_unique<qarn_audio::PitchTempoAudioFilter>();
  filter->SetPlayer(this);
  std::unique_ptr<qarn_audio::AudioSampleOutputImpl> impl;
  if (m_deviceOpener) {
    impl = std::make_unique<qarn_audio::AudioSampleOutputImpl>(content, *filter, m_deviceOpener);
  } else {
    const std::string uid = GetOutputDeviceUid();
    impl = std::make_unique<qarn_audio::AudioSampleOutputImpl>(content, *filter, uid.c_str());
  }
  m_outputImpl = impl.get();
  filter->SetOutput(impl.get());
  filter->AdoptOutput(std::move(impl));
  m_output = std::move(filter);
  m_outputInitialized = true;
}

// Makes songNumber the active song and starts the decodes it needs. True means that its audio is
// in memory and the output is prepared, so the caller may reset or seek. False means that the
// audio is still decoding or has failed; m_waitForAudio then names the song, and
// FileLoaderFinished_ completes the load when the decode succeeds.
bool AudioPlayer::DoLoadSongAndGetIsFinished_(const std::string& songNumber, bool attacca) {
  CancelFade(true);
  {
    std::scoped_lock lock(m_mutex);
    // Gives up the wait of an earlier load, so that its loader, finishing late, does not reset the
    // output for a song no longer wanted.
    m_waitForAudio.LowerIfRaised();
    m_loadSongAttaccaIsWaiting = false;
  }
  // A reset or a finishing loader on another thread must be done with the output before the active
  // song changes.
  m_playerIsResetting.Wait();
  m_fileLoaderIsFinishing.Wait();
  // Checked before the active song changes, so an unknown number leaves the current one active.
  if (!m_songFiles.contains(songNumber))
    throw NoAudioForSong(songNumber);
  {
    const PlayerState state = GetPlayerState();
    auto* output = Output_();
    // An output that is playing, as in an attacca, is not reset here, because the sound has to run
    // on into the next song.
    if (state != PlayerState::Playing && state != PlayerState::Faded && output != nullptr)
      output->ResetOutput();
  }
  SetActiveSongNumber(songNumber);
  PreLoadAudio_(songNumber);
  m_showControl.LoadSong();

  bool finished = false;
  {
    std::unique_lock lock(m_mutex);
    auto found = m_loadedContent.find(songNumber);
    if (found != m_loadedContent.end()) {
      m_waitForAudio.LowerIfRaised();
      finished = true;
    } else {
      m_waitForAudio.Raise(songNumber);
      // Set together with the wait, so a loader that lands at once never takes an
      // attacca (whose output is playing) for a load that needs an output reset.
      m_loadSongAttaccaIsWaiting = attacca;
    }
    if (m_outputInitialized && finished) {
      // The output was created for an earlier song's format, so a song that does not fit it is
      // refused here.
      std::string reason;
      if (!m_output->IsCompatibleWithContent(*found->second, reason))
        throw AudioFormatError(reason);
    }
    if (!m_output) {
      // The output is created from decoded audio, so the very first load has to wait for the
      // decode. The mutex is released for the wait because the loader needs it to publish the
      // audio.
      if (!finished) {
        lock.unlock();
        if (!WaitForLoaderAndGetNoErrors_())
          return false;
        lock.lock();
      }
      // Looked up again, since the earlier result is from before the mutex was released and the
      // loader may have added the song since.
      auto content = m_loadedContent.find(songNumber);
      if (content == m_loadedContent.end())
        return false;
      CreateOutput_(*content->second);
      finished = true;
    }
  }
  if (finished) {
    m_converter.SetSampleRate(GetSampleRateHz());
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(m_showControl.GetStartTickIndex());
  }
  SetVolume(m_showControl.VolumeAtTick(gui::GetGuiUpdate().GetTickIndex()), VolumeType::Main);
  notify::guiDispatcher.SendSongLoaded(songNumber);
  return finished;
}

std::set<std::string> AudioPlayer::GetNeededFiles_(const std::string& songNumber) {
  // The set holds the song itself and, on each side, the nearest song that has audio and is not
  // skipped. For songs 1 to 5 with 4 skipped, song 3 needs 2, 3 and 5. At either end of the show
  // that side adds nothing.
  std::set<std::string> needed{songNumber};
  ActiveChangeLogShared access;
  const CL::ChangeLog& log = access.Get();
  std::string song = songNumber;
  try {
    for (;;) {
      song = GetPreviousSongWithAudio_(log, song);
      if (m_showControl.SongIsNotSkip(song)) {
        needed.insert(song);
        break;
      }
    }
  } catch (const qarn_ext::StartOfShow&) {
  }
  song = songNumber;
  try {
    for (;;) {
      song = GetNextSongWithAudio_(log, song);
      if (m_showControl.SongIsNotSkip(song)) {
        needed.insert(song);
        break;
      }
    }
  } catch (const qarn_ext::EndOfShow&) {
  }
  return needed;
}

void AudioPlayer::PreLoadAudio_(const std::string& songNumber) {
  const std::set<std::string> needed = GetNeededFiles_(songNumber);
  // The song an attacca runs on into must be ready when this one ends; the song
  // before it is only there for a step back.
  std::string target;
  if (m_showControl.SongIsAttacca(songNumber)) {
    ActiveChangeLogShared log;
    try {
      target = GetNextSongWithAudio_(log.Get(), songNumber);
    } catch (const qarn_ext::EndOfShow&) {
    }
  }
  {
    std::scoped_lock lock(m_mutex);
    // Decided anew below; a loader cleaned up meanwhile must not start old ones.
    m_deferredLoads.clear();
    m_deferredUntil.clear();
    for (auto it = m_loadedContent.begin(); it != m_loadedContent.end();) {
      if (needed.contains(it->first)) {
        ++it;
        continue;
      }
      // Audio no longer needed is queued here, not destroyed, so the mutex is not held while large
      // buffers are freed.
      m_contentToDelete.push(std::move(it->second));
      it = m_loadedContent.erase(it);
    }
  }
  // Called without the player mutex, because it joins loaders whose final step takes that mutex.
  CleanUpExtraFileLoaderThreads_(needed);
  std::scoped_lock lock(m_mutex);
  // The target can be missing from the needed set, because GetNeededFiles_ passes over skipped
  // songs; then nothing is held back for it.
  const bool targetPending = !target.empty() && needed.contains(target) && !m_loadedContent.contains(target);
  // Loaders start in this order. If song 3 runs on into 4 and neither is decoded, 3 and 4 start
  // now and song 2 is deferred until the loader of 4 reports.
  std::vector<std::string> order{songNumber};
  if (targetPending)
    order.push_back(target);
  for (const std::string& song : needed) {
    if (song == songNumber || (targetPending && song == target))
      continue;
    if (targetPending)
      m_deferredLoads.insert(song);
    else
      order.push_back(song);
  }
  if (targetPending)
    m_deferredUntil = target;
  for (const std::string& song : order)
    StartFileLoader_(song);
  // Without a loader for the target no finish would ever release the deferred songs, so they are
  // handled at once.
  if (targetPending && !m_fileLoaders.contains(target))
    StartDeferredFileLoaders_();
}

void AudioPlayer::StartFileLoader_(const std::string& song) {
  // The caller holds the player mutex. That keeps a loader that finishes at once waiting in
  // FileLoaderFinished_ until its record is listed below. Songs already in memory or loading are
  // left alone, so a song has one loader at a time.
  if (m_closing || m_loadedContent.contains(song) || m_fileLoaders.contains(song))
    return;
  const std::string path = kit::path::Join(m_showDirectory, "data", m_songFiles.at(song));
  {
    // A new attempt replaces the song's earlier failure.
    std::scoped_lock errorLock(m_loaderErrorMutex);
    m_loaderFailures.erase(song);
  }
  m_fileLoaders[song] = StartFileLoaderThread(
      song, path, GetKeyPath(),
      [](FileLoaderData* loader) { static_cast<AudioPlayer*>(loader->UserData())->FileLoaderFinished_(loader); }, this);
}

void AudioPlayer::StartDeferredFileLoaders_() {
  // The set is emptied before the loop, so the same songs are not started twice.
  const std::set<std::string> deferred = std::exchange(m_deferredLoads, {});
  m_deferredUntil.clear();
  for (const std::string& song : deferred)
    StartFileLoader_(song);
}

void AudioPlayer::CleanUpFileLoaderThread_(const std::string& songNumber) {
  // Marks the loader as joined while it is still listed, then joins it without the mutex, which
  // the loader's last step needs. The mark passes ownership to this method: the loader's thread
  // sees it and leaves the delete to the code below.
  std::unique_lock lock(m_mutex);
  auto found = m_fileLoaders.find(songNumber);
  if (found == m_fileLoaders.end())
    return;
  FileLoaderData* loader = found->second;
  loader->SetJoined(true);
  lock.unlock();
  loader->Join();
  lock.lock();
  CheckFileLoaderExceptions(loader);
  m_fileLoaders.erase(songNumber);
  // The loader may have published its audio just before it ended. The song is not needed, so that
  // audio goes to the deletion queue, as does audio that was never published.
  auto resident = m_loadedContent.find(songNumber);
  if (resident != m_loadedContent.end()) {
    m_contentToDelete.push(std::move(resident->second));
    m_loadedContent.erase(resident);
  }
  if (loader->AudioContent())
    m_contentToDelete.push(std::move(loader->AudioContent()));
  delete loader;
}

void AudioPlayer::CleanUpExtraFileLoaderThreads_(const std::set<std::string>& needed) {
  // The names are collected first, because each clean-up releases the mutex and erases from the
  // map.
  std::vector<std::string> extra;
  {
    std::scoped_lock lock(m_mutex);
    for (const auto& [song, loader] : m_fileLoaders) {
      if (!needed.contains(song))
        extra.push_back(song);
    }
  }
  for (const std::string& song : extra)
    CleanUpFileLoaderThread_(song);
}

bool AudioPlayer::CheckFileLoaderExceptions(FileLoaderData* loader) {
  {
    std::scoped_lock lock(m_loaderErrorMutex);
    // A failure is kept twice: per song, until a new loader for that song starts, and as the
    // latest one, which ThrowIfThreadExceptions hands out once.
    if (loader->GetErrorOccurred()) {
      LoaderFailure failure{loader->GetErrorId(), loader->GetErrorReason()};
      m_loaderFailures[loader->SongNumber()] = failure;
      m_latestFailure = failure;
      m_hasLatestFailure = true;
    }
  }
  // Every waiter checks its own predicate.
  m_loaderReported.notify_all();
  return loader->GetErrorOccurred();
}

void AudioPlayer::FileLoaderFinished_(FileLoaderData* loader) {
  // A loader that releases itself detaches its thread, so nobody joins it: the
  // destructor waits for this count instead. Declared first, so it is the last thing
  // this thread does to the player.
  struct InFlight {
    AudioPlayer& player;
    explicit InFlight(AudioPlayer& p) : player(p) {
      std::scoped_lock lock(player.m_inFlightMutex);
      ++player.m_loaderCallbacksInFlight;
    }
    ~InFlight() {
      std::scoped_lock lock(player.m_inFlightMutex);
      --player.m_loaderCallbacksInFlight;
      player.m_inFlightDone.notify_all();
    }
  } inFlight(*this);
  std::unique_lock lock(m_mutex);
  const std::string song = loader->SongNumber();
  const bool failed = CheckFileLoaderExceptions(loader);
  // The loader is no longer listed: only a thread that joined it already may destroy it.
  m_fileLoaders.erase(song);
  // This runs whether the target decoded or failed, so a failure does not hold the other songs
  // back.
  if (!m_deferredUntil.empty() && m_deferredUntil == song)
    StartDeferredFileLoaders_();
  // Exactly one side destroys the record. The joined mark is set under the player mutex while the
  // record is listed, and the record has just been unlisted under that mutex, so the mark can no
  // longer change. If it is not set, this thread detaches and deletes the record.
  auto release = [loader] {
    if (!loader->GetJoined()) {
      loader->GetThread().detach();
      delete loader;
    }
  };
  const bool waitedFor = m_waitForAudio.IsRaised() && m_waitForAudio.GetSubject() == song;
  if (failed) {
    // An attacca song that failed to decode no longer holds the show's position.
    if (waitedFor)
      m_loadSongAttaccaIsWaiting = false;
    // A thread that joined this loader learns of the failure from WaitForLoaderAndGetNoErrors_ and
    // reports it itself, so the GUI is notified here only when nobody joined.
    if (waitedFor && !loader->GetJoined()) {
      m_waitForAudio.LowerIfRaised();
      lock.unlock();
      notify::guiDispatcher.SendPlayerExceptionNotification();
      release();
      return;
    }
    lock.unlock();
    release();
    return;
  }
  // Taken before the move empties the loader's pointer; the loader itself may be gone after
  // release.
  qarn_audio::AudioSampleContent* content = loader->AudioContent().get();
  m_loadedContent[song] = std::move(loader->AudioContent());
  // A neighbour decoded ahead of time is only published; the output stays with the active song.
  if (!waitedFor) {
    m_loaderReported.notify_all();
    lock.unlock();
    release();
    return;
  }
  // Raised in the same step that publishes the content and unlists the record: a
  // Play, seek or load that sees either waits until the output is prepared for the
  // song below, instead of starting an output that this reset would then stop.
  kit::Flag::ScopedRaise finishing(m_fileLoaderIsFinishing, song);
  m_loaderReported.notify_all();
  lock.unlock();
  release();
  m_waitForAudio.LowerIfRaised();
  bool resetNeeded = false;
  {
    std::scoped_lock again(m_mutex);
    // Without an output this is the first load: the loading thread is waiting for this decode and
    // creates the output itself.
    if (m_outputInitialized) {
      std::string reason;
      if (!m_output->IsCompatibleWithContent(*content, reason))
        throw AudioFormatError(reason);
      // An attacca's output is already playing silence, so it must not be reset; clearing the flag
      // lets the song's samples through.
      if (m_loadSongAttaccaIsWaiting)
        m_loadSongAttaccaIsWaiting = false;
      else
        resetNeeded = true;
    }
  }
  // These are the steps that DoLoadSongAndGetIsFinished_ and its caller take when the audio is
  // already in memory, done here because the load returned before the decode ended.
  if (resetNeeded) {
    m_converter.SetSampleRate(GetSampleRateHz());
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(m_showControl.GetStartTickIndex());
    ResetPlayer();
  }
}

bool AudioPlayer::SongHasFailure_(const std::string& songNumber) {
  std::scoped_lock lock(m_loaderErrorMutex);
  return m_loaderFailures.contains(songNumber);
}

bool AudioPlayer::GetFileLoaderErrorOccurred() {
  const std::string song = GetActiveSongNumberRef().Get();
  // Until the active song's loader has reported, its outcome is not known.
  for (;;) {
    {
      std::scoped_lock lock(m_mutex);
      if (!m_fileLoaders.contains(song) || m_loadedContent.contains(song))
        break;
    }
    // The loader list is guarded by a different mutex from the one used for this wait, so a report
    // can arrive between the two checks. The 50 ms limit makes the loop look again and not sleep
    // through it.
    std::unique_lock errorLock(m_loaderErrorMutex);
    if (m_loaderFailures.contains(song))
      return true;
    m_loaderReported.wait_for(errorLock, std::chrono::milliseconds(50));
  }
  return SongHasFailure_(song);
}

bool AudioPlayer::WaitForLoaderAndGetNoErrors_() {
  // Waits for the awaited song's loader, if it is still listed, and then for any loader that is
  // finishing. Returns true when no failure is recorded for that song, or for the active song if
  // none was awaited. The caller must not hold the player mutex.
  std::unique_lock lock(m_mutex);
  std::string song;
  if (m_waitForAudio.IsRaised()) {
    song = m_waitForAudio.GetSubject();
    auto found = m_fileLoaders.find(song);
    if (found != m_fileLoaders.end()) {
      FileLoaderData* loader = found->second;
      // From here on this thread owns the record and deletes it after the join. The mark is set
      // before the mutex is released, so the loader cannot miss it.
      loader->SetJoined(true);
      lock.unlock();
      loader->Join();
      lock.lock();
      CheckFileLoaderExceptions(loader);
      if (loader->AudioContent())
        m_contentToDelete.push(std::move(loader->AudioContent()));
      delete loader;
    }
  }
  // A loader that has published its content may still be preparing the output.
  lock.unlock();
  m_fileLoaderIsFinishing.Wait();
  lock.lock();
  if (song.empty())
    song = GetActiveSongNumberRef().Get();
  lock.unlock();
  return !SongHasFailure_(song);
}

void AudioPlayer::ThrowIfThreadExceptions() {
  LoaderFailure failure;
  {
    std::scoped_lock lock(m_loaderErrorMutex);
    if (!m_hasLatestFailure)
      return;
    failure = m_latestFailure;
    // Each failure is thrown at most once. m_loaderFailures keeps its own entry, so Play still
    // refuses the song afterwards.
    m_hasLatestFailure = false;
  }
  ThrowFileLoaderError(failure.id, failure.reason);
}

void AudioPlayer::DeleteUnusedAudioContent() {
  // The queue is swapped out under the mutex and destroyed when the method returns, after the
  // mutex is released, so freeing the audio does not hold up playback.
  std::queue<std::unique_ptr<qarn_audio::AudioSampleContent>> taken;
  {
    std::scoped_lock lock(m_mutex);
    std::swap(taken, m_contentToDelete);
  }
}

std::set<std::string> AudioPlayer::GetResidentOrLoadingSongs() {
  std::scoped_lock lock(m_mutex);
  std::set<std::string> songs;
  for (const auto& [song, content] : m_loadedContent)
    songs.insert(song);
  for (const auto& [song, loader] : m_fileLoaders)
    songs.insert(song);
  // Deferred songs count as loading although their threads have not started.
  songs.insert(m_deferredLoads.begin(), m_deferredLoads.end());
  return songs;
}

size_t AudioPlayer::GetContentToDeleteCount() {
  std::scoped_lock lock(m_mutex);
  return m_contentToDelete.size();
}

// Moves on to the next song with audio while the output keeps running. The position publisher is
// paused during the change. If the audio is ready, the song follows directly; if it is still
// decoding, m_attaccaSilence fills the gap; if it failed, the GUI is told and the method returns.
void AudioPlayer::LoadNextSongAttacca() {
  std::string next;
  {
    ActiveChangeLogShared log;
    next = GetNextSongWithAudio_(log.Get(), GetActiveSongNumberRef().Get());
  }
  gui::GetGuiUpdate().Pause();
  const bool finished = DoLoadSongAndGetIsFinished_(next, true);
  if (!finished) {
    if (SongHasFailure_(next)) {
      {
        std::scoped_lock lock(m_mutex);
        m_loadSongAttaccaIsWaiting = false;
      }
      notify::guiDispatcher.SendPlayerExceptionNotification();
      return;
    }
    // This runs on the output's fill thread: never wait here for a decode. Silence
    // plays until the song's audio arrives, and the song then starts from its start.
    std::scoped_lock lock(m_mutex);
    m_attaccaSilence = true;
    kit::CoutBuffer() << "WARNING: the audio of song " << next
                      << " is still being decoded; silence plays until it is ready." << kit::endl;
  }
  {
    std::scoped_lock lock(m_mutex);
    // These two flags end separately: GetAttaccaHasOccurred clears the first when it is read, and
    // GetAudibleTickIndex drops the second once the new song can be heard.
    m_attaccaHasOccurred = true;
    m_attaccaHoldsPosition = true;
  }
  // Called directly and not through Seek, so it neither waits for a loader nor counts as a user's
  // seek.
  DoSeek_(0, false);
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(m_showControl.GetStartTickIndex());
  // The elapsed count at which the new song begins. The converter gets the same number, so that
  // elapsed frames from here on map to ticks of the new song.
  const long long count = m_showControl.GetSampleCount();
  {
    std::scoped_lock lock(m_mutex);
    m_attaccaStartSampleCount = static_cast<int32_t>(count);
  }
  m_converter.SetElapsedSampleCountAtAudioStart(count);
  SetVolume(m_showControl.VolumeAtTick(next, gui::GetGuiUpdate().GetTickIndex()), VolumeType::Main);
  gui::GetGuiUpdate().Unpause();
}

// ---------------------------------------------------------------------------
// Reading

bool AudioPlayer::AttaccaAudioPending_() {
  // True while an attacca's song has no decoded audio. The reading methods use it to let time pass
  // in silence without moving the song's position.
  const std::string song = GetActiveSongNumberRef().Get();
  std::scoped_lock lock(m_mutex);
  return m_loadSongAttaccaIsWaiting && !m_loadedContent.contains(song);
}

void AudioPlayer::AddToSampleIndex(long long frames) {
  // Silence adds to the elapsed count only, so the song still begins at its start however long the
  // decode takes.
  if (AttaccaAudioPending_())
    m_showControl.AddToElapsedSampleCount(frames);
  else
    m_showControl.AddToSampleIndex(frames);
}

SampleCountBase AudioPlayer::GetNextReadSampleCount(SampleCountBase count) {
  // The whole request is granted as silence; nothing of the song is passed.
  if (AttaccaAudioPending_())
    return count;
  bool silencePlayed = false;
  {
    std::scoped_lock lock(m_mutex);
    // Reading clears the flag, so the start is moved only by the first request after the silence.
    silencePlayed = std::exchange(m_attaccaSilence, false);
  }
  if (silencePlayed) {
    // The song's audio begins here, after the silence.
    const long long elapsed = m_showControl.GetSampleCount();
    {
      std::scoped_lock lock(m_mutex);
      m_attaccaStartSampleCount = static_cast<int32_t>(elapsed);
    }
    m_converter.SetElapsedSampleCountAtAudioStart(elapsed);
  }
  return m_showControl.GetNextReadSampleCount(count);
}

bool AudioPlayer::GetUserRequestedSeek() {
  std::scoped_lock lock(m_mutex);
  // Reading the flag clears it, so one seek is reported to one caller.
  return std::exchange(m_userRequestedSeek, false);
}

bool AudioPlayer::GetSeekRequestedWhileNotPlay() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_seekRequestedWhileNotPlay, false);
}

long long AudioPlayer::GetNextCaesuraSampleIndex(long long frame) {
  return m_showControl.GetNextCaesuraSampleIndex(frame);
}
bool AudioPlayer::GetJumpIsNext() { return m_showControl.GetJumpIsNext(); }
bool AudioPlayer::GetCutToEndOfSongIsNext() { return m_showControl.GetCutToEndOfSongIsNext(); }
void AudioPlayer::ProcessLoopEventsAtCurrentTickIndex() {
  if (!AttaccaAudioPending_())
    m_showControl.ProcessLoopEventsAtCurrentTickIndex();
}
long long AudioPlayer::GetSampleIndex() { return m_showControl.GetSampleIndex(); }

void AudioPlayer::PauseAndClearApproachingStop() {
  gui::GetGuiUpdate().Pause();
  std::scoped_lock lock(m_mutex);
  m_approachingStop = false;
}

void AudioPlayer::NotifyApproachingStop() {
  const unsigned tick = m_showControl.GetTickIndex();
  std::scoped_lock lock(m_mutex);
  m_approachingStop = true;
  m_approachingStopTickIndex = tick;
}

unsigned int AudioPlayer::GetLastJumpSampleIndex() {
  return static_cast<unsigned int>(m_showControl.GetLastJumpSampleIndex());
}
long long AudioPlayer::GetJumpTargetSampleIndex() { return m_showControl.GetJumpTargetSampleIndex(); }

bool AudioPlayer::GetAttaccaHasOccurred() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_attaccaHasOccurred, false);
}

bool AudioPlayer::OnCaesuraStop() {
  bool userCancelled = false;
  {
    std::scoped_lock lock(m_mutex);
    m_seekRequestedWhileNotPlay = true;
    // Read before the reset on the next line, which clears it.
    userCancelled = GetCaesuraCancelRequested();
    Player::ResetForRecovery();
  }
  const bool fermataCancelled = m_showControl.GetFermataCanceledCaesura();
  m_showControl.ClearFermataCanceledCaesura();
  gui::GetGuiUpdate().Pause();
  // A caesura cancelled by a fermata skips m_showControl.OnCaesuraStop and only resets the
  // position update. Either kind of cancel returns true below, without the caesura and pause
  // notices.
  if (fermataCancelled)
    m_showControl.ResetGuiUpdate();
  else
    m_showControl.OnCaesuraStop();
  // The counts are reset before the buffers are filled, so that the new audio is counted from the
  // position after the stop.
  m_converter.ResetElapsedSampleCounts();
  if (auto* output = Output_())
    output->FillOutputBuffers();
  if (GetPlayerState() == PlayerState::Faded)
    CancelFade(true);
  SetPlayerState(PlayerState::Paused);
  if (userCancelled || fermataCancelled)
    return true;
  GUINotifyCaesura();
  gui::GetGuiUpdate().UpdateOnce();
  notify::guiDispatcher.SendPlaybackPaused();
  return false;
}

std::recursive_mutex& AudioPlayer::GetSeekLock() { return m_showControl.GetSeekLock(); }

long long AudioPlayer::ReadSamplesAt(long long frame, long long* frameCount, void* destination) {
  // Unlike ReadSamples this reads at a given frame and does not move the song's position. Without
  // decoded audio it sets the frame count to 0 and writes nothing.
  if (*frameCount == 0)
    return 0;
  const std::string song = GetActiveSongNumberRef().Get();
  std::scoped_lock lock(m_mutex);
  auto found = m_loadedContent.find(song);
  if (found == m_loadedContent.end()) {
    *frameCount = 0;
    return 0;
  }
  int64_t count = *frameCount;
  const long long bytes = found->second->Read(frame, &count, destination);
  *frameCount = count;
  return bytes;
}

long long AudioPlayer::ReadSamples(SampleCountBase* count, void* destination) {
  // Reads at the current position and then advances it by the frames actually delivered. Without
  // decoded audio it fills the buffer with zeros at 4 bytes a frame: 512 frames clear 2048 bytes.
  int64_t frames = count->GetUnscaled();
  if (frames == 0)
    return 0;
  const std::string song = GetActiveSongNumberRef().Get();
  const long long index = GetSampleIndex();
  long long bytes = 0;
  bool pending = false;
  {
    std::scoped_lock lock(m_mutex);
    auto found = m_loadedContent.find(song);
    if (found != m_loadedContent.end() && found->second) {
      bytes = found->second->Read(index, &frames, destination);
    } else {
      // Not decoded: silence. While an attacca song is still decoding the song's
      // position holds; a song whose audio failed passes in silence.
      std::memset(destination, 0, static_cast<size_t>(frames) * 4);
      bytes = frames * 4;
      pending = m_loadSongAttaccaIsWaiting;
      // Logged once until another song plays silence, because this runs for every buffer.
      if (!pending && m_silenceLoggedFor != song) {
        m_silenceLoggedFor = song;
        kit::CoutBuffer() << "WARNING: no decoded audio for song " << song << "; playing silence." << kit::endl;
      }
    }
  }
  // Read may have changed the frame count, so the caller and the position both get the delivered
  // number and not the requested one.
  count->SetUnscaled(frames);
  if (pending)
    m_showControl.AddToElapsedSampleCount(frames);
  else
    m_showControl.AddToSampleIndex(frames);
  return bytes;
}

void AudioPlayer::GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* halfSteps) {
  m_showControl.GetDspFactorsAtCurrentTickIndex(tempoScale, halfSteps);
}
void AudioPlayer::GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* halfSteps) {
  if (AttaccaAudioPending_()) {
    // Silence is not stretched: the frames granted are the frames played.
    *tempoScale = 1.0L;
    *halfSteps = 0;
    return;
  }
  m_showControl.GetDspFactorsAtCurrentSampleIndex(tempoScale, halfSteps);
}
void AudioPlayer::GetDspFactorsAt(long long frame, long double* tempoScale, int* halfSteps) {
  m_showControl.GetDspFactorsAt(frame, tempoScale, halfSteps);
}
void AudioPlayer::AdjustNextJumpSampleIndex(long long frames) { m_showControl.AdjustNextJumpSampleIndex(frames); }
void AudioPlayer::SkipAheadSamplesOnNextJump(unsigned int frames) { m_showControl.SkipAheadSamplesOnNextJump(frames); }

void AudioPlayer::ResetForRecovery(long long frame, long long elapsed) {
  {
    std::scoped_lock lock(m_mutex);
    // The flags are cleared first, then m_showControl moves, and the converter comes last because
    // it needs the tick that the move produced.
    Player::ResetForRecovery();
    m_userRequestedSeek = m_seekRequestedWhileNotPlay = m_attaccaHasOccurred = false;
    m_attaccaHoldsPosition = m_attaccaSilence = m_stopRequested = false;
  }
  m_showControl.ResetForRecovery(frame, elapsed);
  m_converter.ResetForRecovery(m_showControl.GetTickIndex(), elapsed);
}

void AudioPlayer::ResetForRecoveryAdvance(long long frame, long long elapsed) {
  {
    std::scoped_lock lock(m_mutex);
    Player::ResetForRecovery();
    m_userRequestedSeek = m_seekRequestedWhileNotPlay = m_attaccaHasOccurred = false;
    m_attaccaHoldsPosition = m_attaccaSilence = m_stopRequested = false;
  }
  m_showControl.ResetForRecoveryAdvance(frame, elapsed);
  m_converter.ResetForRecovery(m_showControl.GetTickIndex(), elapsed);
}

// ---------------------------------------------------------------------------
// Position, caesura stops and other queries

bool AudioPlayer::GetAudibleTickIndex(unsigned* tick) {
  // When not playing, the position is the last seek target, but not less than the song's start
  // tick; false tells the caller that it is not a playing position.
  if (!IsPlaying()) {
    std::scoped_lock lock(m_mutex);
    *tick = std::max(m_showControl.GetLastSeekTickIndex(), m_showControl.GetStartTickIndex());
    return false;
  }
  long long elapsed = 0;
  {
    std::scoped_lock lock(m_mutex);
    elapsed = m_output ? m_output->GetElapsedSampleCount() : 0;
  }
  std::scoped_lock lock(m_mutex);
  // An attacca changes the active song before its audio can be heard. If the new song starts at
  // elapsed frame 441000 and the output reports 430000, the last tick stays on display for 11000
  // more frames, about a quarter of a second at 44100 Hz.
  if (m_attaccaHoldsPosition) {
    if (elapsed <= m_attaccaStartSampleCount || m_attaccaSilence) {
      *tick = m_lastAudibleTickIndex;
      return true;
    }
    m_attaccaHoldsPosition = false;
  }
  const uint32_t t = m_converter.GetTickIndexFromElapsedSampleCount(elapsed);
  if (m_approachingStop) {
    // A tick beyond the coming stop is reported as the tick of the stop, so the display does not
    // run past it.
    if (t > m_approachingStopTickIndex)
      m_lastAudibleTickIndex = m_approachingStopTickIndex;
  } else {
    m_lastAudibleTickIndex = t;
  }
  *tick = m_lastAudibleTickIndex;
  return true;
}

// The constructor hands this to m_showControl as a callback. While playing or fading it asks the
// output to stop and returns true; otherwise it clears the caesura-cancel request, records a seek
// made while not playing and returns false.
bool AudioPlayer::SeekToCaesuraStop_() {
  const PlayerState state = GetPlayerState();
  if (state == PlayerState::Playing || state == PlayerState::Faded) {
    qarn_audio::AudioSampleOutputInterface* output = nullptr;
    {
      std::scoped_lock lock(m_mutex);
      output = m_output.get();
    }
    if (output != nullptr)
      output->Stop(false);
    return true;
  }
  std::scoped_lock lock(m_mutex);
  Player::ResetForRecovery();
  m_seekRequestedWhileNotPlay = true;
  return false;
}

void AudioPlayer::PrintLast20() {
  kit::CoutBuffer out;
  m_converter.PrintLast20(out);
}

long long AudioPlayer::GetElapsedSampleCount() {
  std::scoped_lock lock(m_mutex);
  return m_output ? m_output->GetElapsedSampleCount() : 0;
}

unsigned AudioPlayer::GetSampleRateHz() {
  std::scoped_lock lock(m_mutex);
  // 44100 is only the answer before an output exists; a load sets the converter's rate after the
  // output has been created.
  return m_output ? m_output->GetSampleRateHz() : 44100;
}

double AudioPlayer::GetTotalSampleCount() {
  std::shared_lock<ActiveSongNumber> songLock(GetActiveSongNumberRef(), std::defer_lock);
  // Both locks are taken in one step, which avoids a deadlock with a thread that takes them in the
  // other order. GetLocked then reads the song number under the lock already held.
  std::scoped_lock lock(m_mutex, songLock);
  const std::string& song = GetActiveSongNumberRef().GetLocked();
  auto found = m_loadedContent.find(song);
  if (found == m_loadedContent.end() || !found->second)
    throw SongNotLoaded("invalid map<K, T> key");
  return static_cast<double>(found->second->GetSampleCount());
}

unsigned AudioPlayer::GetCurrentStartTickIndex() { return m_showControl.GetStartTickIndex(); }
void AudioPlayer::StopAllEffects() { m_showControl.StopAllEffects(); }
void AudioPlayer::StopAmbientEffects() { m_showControl.StopAmbientEffects(); }
void AudioPlayer::StopPrimaryEffects() { m_showControl.StopPrimaryEffects(); }

// ---------------------------------------------------------------------------
// Fades

bool AudioPlayer::OnFadeThread_() const { return m_fadeThread.get_id() == std::this_thread::get_id(); }

void AudioPlayer::JoinFadeThread_() {
  // A std::thread must not be joinable when a new one is assigned to it, or the program
  // terminates. A fade started from another fade's completion runs on the old fade thread, which
  // cannot join itself and is detached.
  if (!m_fadeThread.joinable())
    return;
  if (OnFadeThread_())
    m_fadeThread.detach();
  else
    m_fadeThread.join();
}

void AudioPlayer::Fade(std::function<void()> done, float seconds) {
  if (GetPlayerState() != PlayerState::Playing)
    return;
  // Not under the player mutex: the ramp being cancelled sets volumes through it.
  CancelFade(false);
  {
    std::scoped_lock lock(m_mutex);
    if (GetPlayerState() != PlayerState::Playing)
      return;
    // CancelFade raises this flag even when no fade was running, so it has to be lowered before
    // the new thread starts or the ramp would end at its first step.
    m_fadeCancelRequested = false;
    SetPlayerState(PlayerState::Faded);
    std::scoped_lock fadeLock(m_fadeMutex);
    JoinFadeThread_();
    m_fadeThread = std::thread(&AudioPlayer::FadeThread, this, std::move(done), seconds);
  }
  notify::guiDispatcher.SendPlaybackFading();
}

void AudioPlayer::FadeThread(std::function<void()> done, float seconds) {
  // The volume falls by a constant ratio per step towards 10^-2.5, about 0.003. Two seconds give
  // 80 steps, and at step 40 the volume is the square root of that floor, about 0.056.
  const int steps = static_cast<int>(seconds * 1000 / 25);
  const float floor = std::pow(10.0f, -2.5f);
  if (steps <= 0) {
    done();
    return;
  }
  const float ratio = std::pow(floor, 1.0f / static_cast<float>(steps));
  for (int i = 0; i < steps; ++i) {
    // A cancelled fade restores the Fade volume and returns without calling done.
    if (m_fadeCancelRequested) {
      m_fadeCancelRequested = false;
      SetVolume(1.0, VolumeType::Fade);
      return;
    }
    SetVolume(std::pow(ratio, static_cast<float>(i)), VolumeType::Fade);
    std::this_thread::sleep_for(kFadeStep);
  }
  // The Fade volume is left low here; CancelFade, which Play also calls, sets it back to 1.0.
  done();
}

void AudioPlayer::FadeTo(std::function<void()> done, float seconds, float target) {
  // False leaves the volume where the old ramp had brought it, so the new fade starts from there
  // without a jump.
  CancelFade(false);
  std::unique_lock lock(m_mutex);
  const PlayerState state = GetPlayerState();
  if (state == PlayerState::Playing || state == PlayerState::Faded) {
    m_fadeCancelRequested = false;
    SetPlayerState(PlayerState::Faded);
    // GetVolume locks the player mutex again on this thread, so this relies on that mutex allowing
    // re-entry.
    const auto start = static_cast<float>(GetVolume(VolumeType::Main));
    std::scoped_lock fadeLock(m_fadeMutex);
    JoinFadeThread_();
    m_fadeThread = std::thread(&AudioPlayer::FadeToThread, this, std::move(done), seconds, start, target, state);
    return;
  }
  lock.unlock();
  // With nothing playing there is nothing to ramp: the target is set at once and done runs on the
  // caller's thread.
  SetVolume(target, VolumeType::Main);
  done();
}

void AudioPlayer::FadeToThread(std::function<void()> done, float seconds, float start, float target,
                               PlayerState previous) {
  const float diff = target - start;
  const int steps = static_cast<int>(seconds * 1000 / 25);
  // A change of 0.001 or less, or a time shorter than one step, goes straight to the target.
  if (std::fabs(diff) > 0.001f && steps > 0) {
    for (int i = 0; i < steps; ++i) {
      if (m_fadeCancelRequested) {
        m_fadeCancelRequested = false;
        if (m_jumpToTargetOnCancel)
          SetVolume(target, VolumeType::Main);
        return;
      }
      // An S-curve, slow at both ends and fastest in the middle. From 1.0 to 0.5 in one second
      // there are 40 steps: at step 20 x is 0, the divisor is 2 and the volume is 0.75. The curve
      // only comes close to the target, so the exact value is set after the loop.
      const float x = static_cast<float>(i) / static_cast<float>(steps) - 0.5f;
      SetVolume(start + diff / (1.0f + std::exp(-12.0f * x)), VolumeType::Main);
      std::this_thread::sleep_for(kFadeStep);
    }
  }
  SetVolume(target, VolumeType::Main);
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    // Fade and FadeTo can join this thread while they hold the player mutex, so blocking on it
    // here would deadlock. It tries instead, and gives up on a cancel or after 250 ms.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      SetPlayerState(previous);
      lock.unlock();
      done();
      return;
    }
    std::cout << "Looping on timeout or cancel." << std::endl;
    if (m_fadeCancelRequested || std::chrono::steady_clock::now() - began > std::chrono::milliseconds(250)) {
      m_fadeCancelRequested = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void AudioPlayer::CancelFade(bool jumpToTarget) {
  // Set before the cancel flag, because FadeToThread reads it as soon as it sees the cancel: true
  // jumps to the fade's target, false keeps the volume reached so far.
  m_jumpToTargetOnCancel = jumpToTarget;
  m_fadeCancelRequested = true;
  {
    std::scoped_lock lock(m_fadeMutex);
    // A fade's own completion (a stop after fading out) runs on the fade thread: it
    // must not join itself; the next fade or the destructor joins it.
    if (m_fadeThread.joinable() && !OnFadeThread_())
      m_fadeThread.join();
  }
  // Not under the fade mutex: Fade takes the player mutex before it.
  if (auto* output = Output_())
    output->SetVolume(1.0, VolumeType::Fade);
}
