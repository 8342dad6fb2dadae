#include "midi_app_core/midi_player.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "core/active_change_log.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "core/qarn_log_exception.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/thread_names.h"
#include "midi/midi_clock.h"
#include "midi/midi_output.h"
#include "midi_app_core/midi_app_gui_update.h"
#include "midi_app_core/midi_show_control.h"
#include "player_core/gui_update.h"
#include "player_core/navigation.h"

MidiPlayer::MidiPlayer(const std::string& showDirectory) : Player(showDirectory) {
  gui::SetGuiUpdate(std::make_unique<gui::MidiAppGuiUpdate>(*this));
  notify::callbackDispatcher.AddCallback(this, notify::names::jumpToCaesura, [this] { ProcessJumpToCaesura(); });
  m_songEndThread = std::thread([this] { SongEndRunLoop_(); });
}

MidiPlayer::~MidiPlayer() { EndPlayback_(); }

void MidiPlayer::EndPlayback_() {
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  // The publisher asks this player for positions on its own thread.
  if (gui::HasGuiUpdate())
    gui::SetGuiUpdate(nullptr);
  ShutdownOutput_();
}

MidiOutput& MidiPlayer::Output_() {
  if (!m_midiOutput)
    throw std::logic_error("The MIDI output is not available (not created yet, or shut down).");
  return *m_midiOutput;
}

void MidiPlayer::CreateMidiOutput(unsigned char portCount, const OutputFactory& makeOutput) {
  auto output = makeOutput([this](MidiBuffer& buffer) { GetMidiShowControl().FillMidiBuffer(buffer); },
                           [](unsigned tick) { gui::GetGuiUpdate().SendGuiUpdateWithTickIndex(tick); },
                           [this](MidiOutput::StopReason reason) {
                             // The positions delivered before the stop are published
                             // before the display moves to where playback rests.
                             if (gui::HasGuiUpdate())
                               gui::GetGuiUpdate().WaitUntilPublished(std::chrono::seconds(5));
                             NotifyOutputHasStopped(reason);
                           },
                           [this] { SetConductorModeIdle(false); },
                           [this](unsigned tick) { return GetMidiShowControl().CheckCaesura(tick); }, GetMidiClock(),
                           &m_midiPlayerLock);
  std::unique_ptr<MidiOutput> previous;
  {
    std::scoped_lock lock(m_midiPlayerLock);
    previous = std::exchange(m_midiOutput, std::move(output));
  }
  previous.reset();
  m_midiOutput->Initialize(portCount);
}

// --- Player ---------------------------------------------------------------------------

void MidiPlayer::EnsureGuiIsCurrent() {
  if (!IsPlaying() || GetMidiShowControl().GetConductorModeIdle())
    gui::GetGuiUpdate().UpdateOnce();
}

double MidiPlayer::GetElapsedSeconds() { throw kit::NotImplementedError("GetElapsedSeconds is not implemented"); }

double MidiPlayer::GetTotalDurationSeconds() {
  throw kit::NotImplementedError("GetTotalDurationSeconds is not implemented");
}

bool MidiPlayer::GetOutputShouldRun() const { return m_midiOutput && m_midiOutput->PlaybackIsActive(); }

void MidiPlayer::LoadSong(const std::string& songNumber) {
  CommandLock lock(*this);
  Stop();
  DoLoadSongAndGetIsFinished_(songNumber);
  ResetPlayer();
}

bool MidiPlayer::NextSong() {
  {
    CommandLock lock(*this);
    Stop();
    notify::guiDispatcher.SendPlaybackStopped();
  }
  std::string next;
  try {
    next = GetNextSong();
  } catch (const qarn_ext::EndOfShow&) {
    Seek(0);
    return true;
  }
  CommandLock lock(*this);
  DoLoadSongAndGetIsFinished_(next);
  ResetPlayer();
  return false;
}

void MidiPlayer::Pause(bool) {
  CommandLock lock(*this);
  if (GetPlayerState() != PlayerState::Playing)
    return;
  SetPlayerState(PlayerState::Paused);
  MidiOutput& output = Output_();
  output.DisarmPlayback();
  MidiShowControl& control = GetMidiShowControl();
  control.ClearExpectsPickupBeat();
  SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::ShowControl);
  output.AllNotesOff();
  output.DisarmPlayback();
  FillBuffers();
  notify::guiDispatcher.SendPlaybackPaused();
}

void MidiPlayer::PreviousSong() {
  CommandLock lock(*this);
  Stop();
  notify::guiDispatcher.SendPlaybackStopped();
  const unsigned start = GetMidiShowControl().GetStartTickIndex();
  if (gui::GetGuiUpdate().GetTickIndex() > start + 1920) {
    Seek(start);
    return;
  }
  std::string previous;
  try {
    previous = GetPreviousSong();
  } catch (const qarn_ext::StartOfShow&) {
    Seek(start);
    return;
  }
  DoLoadSongAndGetIsFinished_(previous);
  ResetPlayer();
}

void MidiPlayer::Seek(unsigned tick) {
  MidiShowControl& control = GetMidiShowControl();
  // A seek asked from inside a fill (the mixer's song-loaded hook when the fill loads
  // the next song) is not taken: the fill in progress places and fills the new song.
  if (control.IsFillingOnThisThread())
    return;
  CommandLock lock(*this);
  {
    std::scoped_lock streamLock(control.GetStreamLock());
    control.ResetCaesuraState(tick);
    control.ReceivedSeekFromUser();
  }
  DoSeek_(tick);
}

void MidiPlayer::DoSeek_(unsigned tick) {
  MidiShowControl& control = GetMidiShowControl();
  if (control.IsFillingOnThisThread()) {
    // A song the fill loaded starts in a cut: the position moves to the cut's end and
    // the fill in progress fills from there.
    control.Seek(tick);
    return;
  }
  CommandLock lock(*this);
  // Inside a cut the seek to the cut's end (made from within) has done everything.
  // While playing, the seek is one cut (see ArmPlayback).
  if (control.Seek(tick))
    return;
  const double seconds = control.ConvertTickIndexToSeconds(control.GetLastSeekTickIndex());
  if (GetPlayerState() != PlayerState::Playing) {
    // Nothing sounds: the stop or pause swept the receivers (and the record forgot
    // them, so the buffers filled here send the whole state).
    control.ResetGuiUpdate();
    FillBuffers();
    m_fullFrameTimeCodeCallback(seconds);
  } else if (control.GetConductorMode()) {
    Output_().DisarmPlayback();
    Output_().AllNotesOff();
    control.ResetGuiUpdate();
    FillBuffers();
    ArmPlayback();
    control.SendExpectsPickupBeat(0);
    m_fullFrameTimeCodeCallback(seconds);
  } else {
    // Downbeats of the old position not yet delivered would move the playhead back.
    Output_().ResetMidiOutput();
  }
  EnsureGuiIsCurrent();
}

void MidiPlayer::SeekLeft() { Seek(GetShowControl().GetSeekLeft()); }

void MidiPlayer::SeekRight() {
  unsigned tick = 0;
  try {
    tick = GetShowControl().GetSeekRight();
  } catch (const qarn_ext::NoNextMarker&) {
    return;
  }
  Seek(tick);
}

void MidiPlayer::SeekToPreviousMeasure() {
  CommandLock lock(*this);
  Player::SeekToPreviousMeasure();
}

void MidiPlayer::SeekToNextMeasure() {
  CommandLock lock(*this);
  Player::SeekToNextMeasure();
}

void MidiPlayer::SetTempoScale(double scale) {
  if (GetPlayerState() == PlayerState::Playing) {
    // The fill runs clocks ahead: the tempo changes it has handed the clock were
    // worked out at the old scale and are rescaled with the clock's own.
    GetMidiShowControl().SetTempoScaleWhilePlaying(scale);
    return;
  }
  Player::SetTempoScale(scale);
  SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::Refill);
}

void MidiPlayer::SetTransposition(int semitones) {
  Player::SetTransposition(semitones);
  if (GetPlayerState() != PlayerState::Playing)
    SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::Refill);
}

void MidiPlayer::PrepareForExit() {
  SetPlayerState(PlayerState::Stopped);
  if (m_midiOutput) {
    m_midiOutput->PrepareForExit();
    // The Stop that follows finds the player stopped and sends nothing: no note may
    // sound on after the program.
    m_midiOutput->AllNotesOff();
  }
}

void MidiPlayer::Shutdown() { ShutdownOutput_(); }

void MidiPlayer::ShutdownOutput_() {
  {
    std::scoped_lock lock(m_songEndMutex);
    m_songEndExiting = true;
  }
  m_songEndSignal.notify_all();
  if (m_songEndThread.joinable() && m_songEndThread.get_id() != std::this_thread::get_id())
    m_songEndThread.join();
  // No player lock is held here: a stopped callback or a clock step in flight may be
  // waiting for one, and the output's threads are joined below.
  MidiOutput* output = nullptr;
  {
    std::scoped_lock lock(m_midiPlayerLock);
    output = m_midiOutput.get();
  }
  if (output == nullptr)
    return;
  output->ExitThreads();
  // Nothing plays any more: whatever still sounds is turned off before the output goes
  // (once: PrepareForExit may have swept already).
  output->AllNotesOffIfOwed();
  std::unique_ptr<MidiOutput> gone;
  {
    std::scoped_lock lock(m_midiPlayerLock);
    gone = std::move(m_midiOutput);
  }
  gone.reset();
}

void MidiPlayer::Stop() {
  CommandLock lock(*this);
  if (GetPlayerState() == PlayerState::Stopped)
    return;
  SetPlayerState(PlayerState::Stopped);
  if (GetOutputShouldRun())
    Output_().DisarmPlayback();
  if (!TakeChangeLogReload())
    SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::ShowControl);
  Output_().AllNotesOff();
}

void MidiPlayer::StopAndReset() {
  CommandLock lock(*this);
  // The user's Stop is also the panic button: every press sweeps, a hung note included.
  if (GetPlayerState() == PlayerState::Stopped) {
    Output_().AllNotesOff();
    return;
  }
  SetPlayerState(PlayerState::Stopped);
  if (GetOutputShouldRun())
    Output_().DisarmPlayback();
  Output_().AllNotesOff();
  ResetPlayer();
}


void MidiPlayer::Continue() {
  CommandLock lock(*this);
  Player::Continue();
}

void MidiPlayer::FlowControlExit() {
  CommandLock lock(*this);
  Player::FlowControlExit();
}

void MidiPlayer::SetTimeCodeCallback(std::function<void(double, double, double)> callback) {
  Output_().SetTimeCodeCallback(std::move(callback));
}

void MidiPlayer::SetFullFrameTimeCodeCallback(std::function<void(double)> callback) {
  std::scoped_lock lock(m_midiPlayerLock);
  if (callback)
    m_fullFrameTimeCodeCallback = std::move(callback);
  else
    m_fullFrameTimeCodeCallback = [](double) {};
}

// --- what the output asks ---------------------------------------------------------------

void MidiPlayer::ResetPlayer() {
  ResetPlayerNoFillBuffers();
  FillBuffers();
  EnsureGuiIsCurrent();
}

void MidiPlayer::ResetPlayerNoFillBuffers() {
  Player::ResetPlayerNoFillBuffers();
  Output_().ResetMidiOutput();
}

void MidiPlayer::Play() {
  CommandLock lock(*this);
  if (GetPlayerState() != PlayerState::Playing) {
    SetPlayerState(PlayerState::Playing);
    // A Play between a stop and the refill that follows it (a song change after a
    // song's end, a new change log) meets an unprimed ring: the output would refuse to
    // arm while the clock ran, and the player would show playing in silence.
    if (Output_().GetNeedsPriming())
      FillBuffers();
    ArmPlayback();
    MidiShowControl& control = GetMidiShowControl();
    if (m_hasConductBeat && !control.GetHitCaesuraInAutoPilot()) {
      control.SendExpectsPickupBeat(0);
      gui::GetGuiUpdate().UpdateOnce();
      notify::guiDispatcher.SendPlaybackStarted();
      return;
    }
    control.SetConductorMode(false);
    control.SetConductorModeIdle(false);
    GetMidiClock().ContinuousMode();
  }
  notify::guiDispatcher.SendPlaybackStarted();
}

void MidiPlayer::FillBuffers() {
  MidiShowControl& control = GetMidiShowControl();
  // Priming from inside a fill would start the ring over under the fill's feet.
  if (control.IsFillingOnThisThread())
    return;
  MidiOutput& output = Output_();
  std::scoped_lock streamLock(control.GetStreamLock());
  std::unique_lock lock(output.GetMutex());
  if (output.PlaybackIsActive())
    return;
  output.Seek(control.GetTickIndex());
  output.PrimeBuffers(lock);
}

void MidiPlayer::ArmPlayback() {
  // A jump while playing on the clock (a seek, a marker, a bar, a fermata's release) is
  // one cut: what was filled for the old position is taken back before anything is
  // filled from the new one, and the jump's first buffer carries the reset before its
  // note-offs, state and notes. A conductor's seek primes the output again instead.
  GetMidiShowControl().SetCutWhilePlaying([this] {
    MidiOutput* output = m_midiOutput.get();
    if (output != nullptr && output->PlaybackIsActive() && !GetMidiShowControl().GetConductorMode())
      output->TakeBackUnsent();
  });
  MidiOutput& output = Output_();
  std::unique_lock lock(output.GetMutex());
  if (output.PlaybackIsActive())
    return;
  while (output.GetPrimeBuffersInProgress()) {
    lock.unlock();
    kit::Sleep(1);
    lock.lock();
  }
  GetMidiShowControl().ArmPlayback();
  output.ArmPlayback();
}

void MidiPlayer::NotifyOutputHasStopped(MidiOutput::StopReason reason) {
  // The stop is a command like the others, taken in its turn: a command asked while it
  // runs (a "go on" pressed in the hold's tail) runs after it, in the order asked.
  CommandLock lock(*this);
  // Decided under the lock, on the state as it is now: a Stop, Pause or song load after
  // the output stopped has settled what follows, and an output that plays again (a
  // conductor's seek re-arms it) has not stopped.
  if (GetPlayerState() != PlayerState::Playing || m_midiOutput == nullptr || m_midiOutput->PlaybackIsActive())
    return;
  MidiShowControl& control = GetMidiShowControl();
  if (control.HasPendingCaesura()) {
    {
      // The music rests where it stopped: a vamp left stays left.
      ShowControl::FlowStateHold hold(control);
      control.OnCaesuraStop();
    }
    SetPlayerState(PlayerState::Paused);
    gui::GetGuiUpdate().UpdateOnce();
    notify::guiDispatcher.SendCaesura(control.GetCaesuraTickIndex());
    notify::guiDispatcher.SendPlaybackPaused();
    // The sweep waits for the device to hand its buffer back: with the player lock let
    // go (the output is disarmed; the next command waits for this turn), then the ring
    // is filled at the caesura for the Play that goes on.
    lock.ReleasePlayerLock();
    Output_().AllNotesOff();
    FillBuffers();
    return;
  }
  if (reason == MidiOutput::StopReason::EndOfSong && control.GetTickIndex() >= control.GetEndTickIndex()) {
    SetPlayerState(PlayerState::Stopped);
    lock.ReleasePlayerLock();
    PostSongEnd_();
    return;
  }
  // A seek moved the position after the output stopped (away from the caesura, or back
  // from the song's end): the player rests where it went, ready to play on from there.
  SetPlayerState(PlayerState::Paused);
  SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::ShowControl);
  lock.ReleasePlayerLock();
  Output_().AllNotesOff();
  FillBuffers();
  gui::GetGuiUpdate().UpdateOnce();
  notify::guiDispatcher.SendPlaybackPaused();
}

bool MidiPlayer::SeekWhereTheMusicStands_(unsigned tick, InPlace how) {
  ShowControl::FlowStateHold hold(GetShowControl());
  if (how == InPlace::ShowControl)
    return GetMidiShowControl().Seek(tick);
  Seek(tick);
  return false;
}

void MidiPlayer::WaitForCommands() { std::scoped_lock turn(m_turns); }

int MidiPlayer::GetCommandsWaiting() { return m_turns.Waiting(); }

void MidiPlayer::Turns::lock() {
  std::unique_lock lock(m_mutex);
  const std::thread::id self = std::this_thread::get_id();
  if (m_depth > 0 && m_owner == self) {
    ++m_depth;
    return;
  }
  const std::uint64_t ticket = m_nextTicket++;
  m_changed.wait(lock, [&] { return m_serving == ticket; });
  m_owner = self;
  m_depth = 1;
}

void MidiPlayer::Turns::unlock() {
  {
    std::scoped_lock lock(m_mutex);
    if (--m_depth > 0)
      return;
    m_owner = std::thread::id();
    ++m_serving;
  }
  m_changed.notify_all();
}

int MidiPlayer::Turns::Waiting() {
  std::scoped_lock lock(m_mutex);
  const std::uint64_t holders = m_depth > 0 ? 1 : 0;
  return static_cast<int>(m_nextTicket - m_serving - holders);
}

void MidiPlayer::PostSongEnd_() {
  {
    std::scoped_lock lock(m_songEndMutex);
    if (m_songEndExiting)
      return;
    ++m_pendingSongEnds;
  }
  m_songEndSignal.notify_all();
}

void MidiPlayer::SongEndRunLoop_() {
  kit::threadNames.SetNameOfCurrentThread("MidiPlayer::SongEndThread");
  std::unique_lock lock(m_songEndMutex);
  while (true) {
    m_songEndSignal.wait(lock, [this] { return m_songEndExiting || m_pendingSongEnds > 0; });
    if (m_songEndExiting)
      return;
    --m_pendingSongEnds;
    lock.unlock();
    try {
      notify::callbackDispatcher.Notify(notify::names::stopped_at_end_of_song);
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
    lock.lock();
  }
}

void MidiPlayer::ProcessJumpToCaesura() {
  CommandLock lock(*this);
  Output_().DisarmPlayback();
  GetMidiShowControl().ResetGuiUpdate();
  FillBuffers();
  ArmPlayback();
}

// --- songs --------------------------------------------------------------------------------

std::string MidiPlayer::GetNextSong() {
  const std::string current = GetActiveSongNumberRef().Get();
  ActiveChangeLogShared log;
  return qarn_ext::get_song_after(log.Get(), current);
}

std::string MidiPlayer::GetPreviousSong() {
  const std::string current = GetActiveSongNumberRef().Get();
  ActiveChangeLogShared log;
  return qarn_ext::get_song_before(log.Get(), current);
}

bool MidiPlayer::DoLoadSongAndGetIsFinished_(const std::string& songNumber) {
  SetActiveSongNumber(songNumber);
  GetShowControl().LoadSong();
  notify::callbackDispatcher.Notify(notify::names::songLoaded);
  notify::guiDispatcher.SendSongLoaded(songNumber);
  return true;
}

bool MidiPlayer::LoadNextSongAttacca() {
  std::string next;
  try {
    next = GetNextSong();
  } catch (const qarn_ext::EndOfShow&) {
    return false;
  }
  return DoLoadSongAndGetIsFinished_(next);
}

bool MidiPlayer::SeekToCaesuraStop() {
  if (GetPlayerState() != PlayerState::Playing)
    return false;
  Output_().DisarmPlayback();
  NotifyOutputHasStopped(MidiOutput::StopReason::Caesura);
  return true;
}

// --- user controls, conductor, mixer ----------------------------------------------------

void MidiPlayer::IncreaseTempo() {
  GetUserControls().IncreaseTempo();
  gui::GetGuiUpdate().UpdateOnce();
}

void MidiPlayer::DecreaseTempo() {
  GetUserControls().DecreaseTempo();
  gui::GetGuiUpdate().UpdateOnce();
}

void MidiPlayer::SetHighSpeed() { GetMidiShowControl().SetHighSpeed(); }
void MidiPlayer::SetConductorMode(bool on) { GetMidiShowControl().SetConductorMode(on); }
void MidiPlayer::SetConductorModeIdle(bool idle) { GetMidiShowControl().SetConductorModeIdle(idle); }
bool MidiPlayer::GetConductorMode() { return GetMidiShowControl().GetConductorMode(); }
bool MidiPlayer::GetConductorModeIdle() { return GetMidiShowControl().GetConductorModeIdle(); }
bool MidiPlayer::IsWaitingForConductor() { return GetMidiShowControl().IsWaitingForConductor(); }

bool MidiPlayer::GetHasConductBeat() {
  std::scoped_lock lock(m_midiPlayerLock);
  return m_hasConductBeat;
}

void MidiPlayer::SetHasConductBeat(bool has) {
  std::scoped_lock lock(m_midiPlayerLock);
  m_hasConductBeat = has;
}

void MidiPlayer::AllNotesOff() { Output_().AllNotesOff(); }

std::vector<std::string> MidiPlayer::GetTrackManuAndSubType(unsigned short track) {
  return Output_().GetTrackManuAndSubType(track);
}

// Volume and pan live in the song's stream, which holds them over the song's own
// controllers wherever it plays; playing, the next fill sends them.
void MidiPlayer::SetTrackVolume(unsigned short track, unsigned char value) {
  SetLevel_([&](MidiStream& stream) { stream.SetUserVolume(track, value); });
}

void MidiPlayer::SetTrackPan(unsigned short track, unsigned char value) {
  SetLevel_([&](MidiStream& stream) { stream.SetUserPan(track, value); });
}

void MidiPlayer::SetLevel_(const std::function<void(MidiStream&)>& change) {
  MidiShowControl& control = GetMidiShowControl();
  control.ChangeCurrentStream(change);
  if (control.IsFillingOnThisThread())
    return;
  CommandLock lock(*this);
  if (GetPlayerState() == PlayerState::Playing || m_midiOutput == nullptr)
    return;
  // Stopped, a step of a fader sends the level, and nothing else: no time code, no
  // all-notes-off, the caesura where it was. A primed ring is filled again from where
  // it starts, so Play starts at the level; an unprimed one is filled by Play.
  MidiOutput& output = Output_();
  control.SendChangedLevels(output);
  if (output.GetNeedsPriming())
    return;
  if (SeekWhereTheMusicStands_(output.GetTickIndex(), InPlace::ShowControl))
    return;
  FillBuffers();
}

void MidiPlayer::SetTrackProgramId(unsigned short track, unsigned char program) {
  Output_().SetTrackProgramId(track, program);
  GetMidiShowControl().SetUserProgramChange(track, program);
  if (GetPlayerState() != PlayerState::Playing)
    SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::Refill);
}

void MidiPlayer::SetTrackIsMuted(unsigned short track, bool muted) {
  MidiShowControl& control = GetMidiShowControl();
  control.SetTrackIsMuted(track, muted);
  const bool playing = GetPlayerState() == PlayerState::Playing;
  if (muted) {
    Output_().SendAllNotesOff(track);
    if (playing)
      control.SendAllNotesOffForMutedTracks();
  }
  if (!playing)
    SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::Refill);
}

// The whole song's levels: the mixer sends its mutes last, which fill the primed
// buffers again while stopped.
void MidiPlayer::SetAllTracksVolume(const std::map<unsigned short, unsigned char>& values) {
  GetMidiShowControl().ChangeCurrentStream([&](MidiStream& stream) { stream.SetUserVolumes(values); });
}

void MidiPlayer::SetAllTracksPan(const std::map<unsigned short, unsigned char>& values) {
  GetMidiShowControl().ChangeCurrentStream([&](MidiStream& stream) { stream.SetUserPans(values); });
}

void MidiPlayer::SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs) {
  GetMidiShowControl().SetUserProgramChanges(programs);
  Output_().SetAllTracksProgramId(programs);
}

void MidiPlayer::SetMutedTracks(const std::map<unsigned short, bool>& muted) {
  GetMidiShowControl().SetMutedTracks(muted);
  if (GetPlayerState() != PlayerState::Playing)
    SeekWhereTheMusicStands_(gui::GetGuiUpdate().GetTickIndex(), InPlace::Refill);
}
