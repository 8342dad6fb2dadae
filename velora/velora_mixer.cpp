/*
 * Keeps one SongMixer per song number and turns the settings of the active song into player calls.
 * A setter changes the settings under m_mutex, releases the lock and only then calls the player,
 * from values or copies taken under the lock. The settings are read from the file, matched against
 * the show's tracks, and sent whole whenever a song is loaded. Stored pans and programs may exceed
 * a data byte and are cut on the way out. Programs reported from playback arrive through a
 * callback and are kept apart from those the user chose.
 */
#include "velora/velora_mixer.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/keep_file.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/voice_message.h"
#include "kit/cout_buffer.h"
#include "midi_app_core/mixer_errors.h"
#include "midi_app_core/mixer_file_format.h"
#include "midi_app_core/mixer_midi_player.h"
#include "midi/velora_midi_stream.h"

namespace {

// The first string of the settings file: WriteSongMixers writes it and ReadSongMixers refuses a
// file that starts with anything else, so changing it shuts out every file saved before.
constexpr const char* kHeader = "VeloraMixerSettings";

// Stored values may be up to 255; the wire takes data bytes only.
unsigned char DataByte(uint8_t value) { return static_cast<unsigned char>(std::min<uint8_t>(value, 127)); }

// The MIDI controller numbers of channel volume and pan, compared with the first data byte of a
// control change.
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;

}  // namespace

// The player is only referred to here, so it must outlive the mixer.
VeloraMixer::VeloraMixer(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData, MixerPlayer& player)
    : m_activeSongNumber(activeSongNumber), m_player(player) {
  Initialize_(showData);
}

// Wraps the MIDI player in an adapter that the mixer owns. m_player is bound to that adapter, and
// members are initialized in the order of their declaration, so m_ownedPlayer has to stay declared
// ahead of m_player.
VeloraMixer::VeloraMixer(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData, MidiPlayer& player)
    : m_activeSongNumber(activeSongNumber),
      m_ownedPlayer(std::make_unique<MixerMidiPlayer>(player)),
      m_player(*m_ownedPlayer) {
  Initialize_(showData);
}

void VeloraMixer::Initialize_(const qarn_midi::ShowData& showData) {
  TellCloseNotices_();
  bool loaded = false;
  // Looked at before the read: a file another copy makes after this look is merged with
  // at the close, never taken for one that cannot be read and set aside with its mix.
  const bool hadFile = qarn::core::PathExists(GetMixerFileName());
  try {
    LoadFromFile();
    loaded = true;
  } catch (const MixerIoError& error) {
    // A missing file is a show never mixed; any other is a file to keep.
    if (hadFile && qarn::core::PathExists(GetMixerFileName()))
      KeepUnreadableFileNow_(error);
    std::scoped_lock lock(m_mutex);
    m_songMixers.clear();
  }
  // Also needed after a failed read: the map is then empty and every song of the show gets default
  // settings. After a good read, a true result means that settings were dropped which the next
  // save would no longer write, which is why the file is kept first.
  const bool setAside = ReconcileWithShowData_(showData);
  RecordFileLevels_(showData);
  if (loaded && setAside)
    KeepFileBeforeNextSave_("unmatched");
  RememberFileSettings_();
  // Registered only now that every song of the show has its settings, since a report that finds no
  // settings for the active song is ignored. The callback holds this, so it must be gone before
  // the mixer is.
  notify::callbackDispatcher.AddCallback(this, notify::names::currentProgramIds,
                                         [this](const notify::ProgramIds& ids) { OnReportCurrentProgramIds(ids); });
  ListenForSongLoads_();
  // The player loads its first song before the mixer exists, and loading starts a
  // song unmuted: the song already loaded gets its mix now, like every later one.
  // This runs on the constructing thread, never inside a fill or a priming.
  bool songLoaded = false;
  {
    // GetActiveSongMixer_() throws for a song without settings, as in a show with no songs, so
    // this is checked before anything is sent.
    std::scoped_lock lock(m_mutex);
    songLoaded = m_songMixers.contains(m_activeSongNumber.Get());
  }
  if (songLoaded)
    SendMixerDataToPlayer_();
}

VeloraMixer::~VeloraMixer() {
  // Listening ends before the save, so that no callback reaches a mixer that is being closed.
  StopListening_();
  SaveOnClose_();
}

// Settings fit a song only if the track ids, the names and the default programs all agree;
// renaming one track is enough to lose the fit. The sizes are compared first because the loop
// looks only for the song's tracks: settings for 0, 1 and 9 would otherwise pass for a song that
// has just 0 and 1.
bool VeloraMixer::SongMatches_(const SongMixer& songMixer, const qarn_midi::SongData& song) {
  const auto& voiceData = song.GetVoiceData();
  const auto& tracks = songMixer.GetTrackSettingsByTrackId();
  if (tracks.size() != voiceData.size())
    return false;
  for (const auto& [trackId, track] : voiceData) {
    const auto found = tracks.find(trackId);
    if (found == tracks.end() || found->second.GetTrackName() != track->GetTrackName() ||
        found->second.GetDefaultProgramId() != track->GetDefaultProgramChange())
      return false;
  }
  return true;
}

// Rebuilds the map so that it holds exactly the songs of the show: fitting settings are moved
// over, the others are replaced by defaults. Returns true if any settings from the file were
// dropped, either for tracks that do not fit or for a song the show lacks.
bool VeloraMixer::ReconcileWithShowData_(const qarn_midi::ShowData& showData) {
  std::scoped_lock lock(m_mutex);
  bool setAside = false;
  std::map<std::string, SongMixer> kept;
  for (const auto& [songNumber, song] : showData.GetSongs()) {
    auto found = m_songMixers.find(songNumber);
    if (found != m_songMixers.end() && SongMatches_(found->second, *song)) {
      // The file does not say which tracks have notes; the song does.
      for (const auto& [trackId, track] : song->GetVoiceData())
        found->second.GetTrackSettings(trackId).SetHasNotes(track->HasNotes());
      kept.emplace(songNumber, std::move(found->second));
    } else {
      if (found != m_songMixers.end()) {
        kit::CoutBuffer() << "WARNING: mixer settings of song " << songNumber
                          << " do not fit its tracks; the song starts from defaults" << kit::endl;
        setAside = true;
      }
      kept.emplace(songNumber, SongMixer(songNumber, song->GetVoiceData()));
    }
    // Erased in both cases, moved from or rejected, so that the loop below meets only songs that
    // the show does not have.
    if (found != m_songMixers.end())
      m_songMixers.erase(found);
  }
  // What is left belongs to songs the show no longer has.
  for (const auto& [songNumber, songMixer] : m_songMixers) {
    kit::CoutBuffer() << "WARNING: mixer settings of song " << songNumber << " dropped: the show has no such song"
                      << kit::endl;
    setAside = true;
  }
  m_songMixers = std::move(kept);
  return setAside;
}

// The caller holds m_mutex and uses the reference only while it does. A song number without
// settings throws std::out_of_range.
SongMixer& VeloraMixer::GetActiveSongMixer_() { return m_songMixers.at(m_activeSongNumber.Get()); }

// A track's first volume and pan: the last of each at or before its first note (or the
// song's start, when that is later), where a file sets its levels.
void VeloraMixer::RecordFileLevels_(const qarn_midi::ShowData& showData) {
  // Collected in a local map without the lock, which is taken only to put the finished map in
  // place.
  std::map<std::string, std::map<uint16_t, FileLevels>> levels;
  for (const auto& [songNumber, song] : showData.GetSongs()) {
    for (const auto& [trackId, track] : song->GetVoiceData()) {
      const auto& events = track->GetEvents();
      const auto firstNote =
          std::find_if(events.begin(), events.end(), [](const qarn_midi::VoiceEvent& e) { return e.IsNoteOn(); });
      // With the song's start at 0 and the first note at 480, levels count up to and including
      // tick 480; with the start at 960 they count up to 960. A track without notes is read up to
      // the song's start.
      const uint32_t until = std::max(song->GetSongStartTickIndex(),
                                      firstNote == events.end() ? uint32_t{0} : firstNote->GetTime());
      FileLevels track_levels;
      // Later events overwrite earlier ones, so the last level in range stands. Stopping at the
      // first event past the limit relies on the events being in time order. A level that the
      // track never sets keeps the default of FileLevels.
      for (const auto& event : events) {
        if (event.GetTime() > until)
          break;
        if ((event.GetStatus() & 0xF0) != std_midi::sb::CONTROL_CHANGE)
          continue;
        if (event.GetData1() == kVolume)
          track_levels.volume = event.GetData2();
        else if (event.GetData1() == kPan)
          track_levels.pan = event.GetData2();
      }
      levels[songNumber][trackId] = track_levels;
    }
  }
  std::scoped_lock lock(m_mutex);
  m_fileLevels = std::move(levels);
}

// The caller holds m_mutex. A song or track without recorded levels gets the defaults of
// FileLevels.
VeloraMixer::FileLevels VeloraMixer::FileLevelsOf_(uint16_t trackId) {
  const auto song = m_fileLevels.find(m_activeSongNumber.Get());
  if (song == m_fileLevels.end())
    return {};
  const auto track = song->second.find(trackId);
  return track == song->second.end() ? FileLevels{} : track->second;
}

// Finds the stored volume v at which a track that starts at fileVolume is heard at the wanted
// level, the inverse of f·v/90. For 60 heard over a file level of 100 it is (60·90 + 50) / 100 =
// 54, and 100·54/90 is 60 again. Equal levels give the default, which leaves the file's own levels
// alone.
uint8_t VeloraMixer::VolumeForHeardLevel(uint8_t heard, uint8_t fileVolume) {
  if (heard == fileVolume)
    return VeloraTrackSettings::kDefaultVolume;
  // A file that starts silent is scaled as if it started where a synth does.
  const unsigned reference = fileVolume > 0 ? fileVolume : VeloraMidiStream::kSynthVolume;
  // Adding half the divisor rounds to the nearest whole number. A quiet file can ask for more than
  // a byte holds: 127 over 20 comes to 572 and is cut to 255.
  const unsigned volume = (unsigned{heard} * VeloraTrackSettings::kDefaultVolume + reference / 2) / reference;
  return static_cast<uint8_t>(std::min(volume, 255u));
}

uint8_t VeloraMixer::GetTrackHeardPan(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  // A stored pan equal to the default counts as not set, so the file's pan is reported in its
  // place. A stored 200 is reported as 127, the value that is sent.
  const uint8_t pan = DataByte(GetActiveSongMixer_().GetTrackSettings(trackId).GetPan());
  return pan == VeloraTrackSettings::kDefaultPan ? FileLevelsOf_(trackId).pan : pan;
}

uint8_t VeloraMixer::GetTrackVolume(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetVolume();
}

// The pan as stored, neither cut to a data byte nor replaced by the file's; GetTrackHeardPan does
// both.
uint8_t VeloraMixer::GetTrackPan(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetPan();
}

bool VeloraMixer::GetTrackIsMuted(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetIsMuted();
}

bool VeloraMixer::GetTrackIsSoloed(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetIsSoloed();
}

bool VeloraMixer::GetTrackIsMutedByOtherSolo(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetIsMutedByOtherSolo();
}

bool VeloraMixer::GetTrackIsVocalTrack(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetIsVocalTrack();
}

bool VeloraMixer::GetTrackHasNotes(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetHasNotes();
}

bool VeloraMixer::GetTrackHasProgramId(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetHasProgramId();
}

uint8_t VeloraMixer::GetTrackDefaultProgramId(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackSettings(trackId).GetDefaultProgramId();
}

std::string VeloraMixer::GetTrackName(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackName(trackId);
}

std::map<uint16_t, std::string> VeloraMixer::GetTrackNamesByTrackId() {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetTrackNamesByTrackId();
}

uint8_t VeloraMixer::GetTrackProgramId(uint16_t trackId) {
  std::scoped_lock lock(m_mutex);
  const VeloraTrackSettings& settings = GetActiveSongMixer_().GetTrackSettings(trackId);
  if (settings.GetHasProgramId())
    return settings.GetProgramId();
  // The reported programs are cleared when a song is loaded, so until the first report for this
  // track the answer is its default program.
  const auto current = m_currentProgramIds.find(trackId);
  return current == m_currentProgramIds.end() ? settings.GetDefaultProgramId() : current->second;
}

bool VeloraMixer::GetVocalTracksAreMuted() {
  std::scoped_lock lock(m_mutex);
  return GetActiveSongMixer_().GetVocalTracksAreMuted();
}

// Volume and pan reach the player also for a silenced track: the song's stream keeps
// them and sends nothing for a muted track, and they hold when it sounds again.
void VeloraMixer::SetTrackVolume(uint16_t trackId, uint8_t volume) {
  {
    std::scoped_lock lock(m_mutex);
    GetActiveSongMixer_().GetTrackSettings(trackId).SetVolume(volume);
  }
  m_player.SetTrackVolume(trackId, volume);
}

void VeloraMixer::SetTrackPan(uint16_t trackId, uint8_t pan) {
  {
    std::scoped_lock lock(m_mutex);
    GetActiveSongMixer_().GetTrackSettings(trackId).SetPan(pan);
  }
  m_player.SetTrackPan(trackId, DataByte(pan));
}

void VeloraMixer::SetTrackProgramId(uint16_t trackId, uint8_t programId) {
  bool send = false;
  {
    std::scoped_lock lock(m_mutex);
    VeloraTrackSettings& settings = GetActiveSongMixer_().GetTrackSettings(trackId);
    settings.SetProgramId(programId);
    // A silenced track only stores its program; SendTrackDataToPlayer_ sends it when the track is
    // heard again.
    send = !settings.GetIsMutedByMuteOrSolo();
  }
  if (send)
    m_player.SetTrackProgramId(trackId, DataByte(programId));
}

void VeloraMixer::SetTrackIsMuted(uint16_t trackId, bool muted) {
  // The settings are copied under the lock and sent after it, so the player is never called with
  // m_mutex held.
  VeloraTrackSettings copy;
  {
    std::scoped_lock lock(m_mutex);
    VeloraTrackSettings& settings = GetActiveSongMixer_().GetTrackSettings(trackId);
    settings.SetIsMuted(muted);
    copy = settings;
  }
  SendTrackDataToPlayer_(copy);
}

void VeloraMixer::SetTrackIsMutedByOtherSolo(uint16_t trackId, bool muted) {
  VeloraTrackSettings copy;
  {
    std::scoped_lock lock(m_mutex);
    VeloraTrackSettings& settings = GetActiveSongMixer_().GetTrackSettings(trackId);
    settings.SetIsMutedByOtherSolo(muted);
    copy = settings;
  }
  SendTrackDataToPlayer_(copy);
}

void VeloraMixer::SetTrackIsSoloed(uint16_t trackId, bool soloed) {
  std::vector<VeloraTrackSettings> changed;
  {
    std::scoped_lock lock(m_mutex);
    SongMixer& song = GetActiveSongMixer_();
    // A solo can change the silence of any track, so the state of each is noted before and
    // compared after. With tracks 0, 1 and 9, of which 1 is muted by the user, soloing 0 newly
    // silences only 9: track 1 was silent already and is not sent again.
    std::map<uint16_t, bool> silencedBefore;
    for (const auto& [id, settings] : song.GetTrackSettingsByTrackId())
      silencedBefore[id] = settings.GetIsMutedByMuteOrSolo();
    song.SetTrackIsSoloed(trackId, soloed);
    for (const auto& [id, settings] : song.GetTrackSettingsByTrackId()) {
      if (settings.GetIsMutedByMuteOrSolo() != silencedBefore[id])
        changed.push_back(settings);
    }
  }
  for (const VeloraTrackSettings& settings : changed)
    SendTrackDataToPlayer_(settings);
}

void VeloraMixer::SetVocalTracksAreMuted(bool muted) {
  {
    std::scoped_lock lock(m_mutex);
    GetActiveSongMixer_().SetVocalTracksAreMuted(muted);
  }
  // Several tracks may have changed at once, so the whole song is sent and not single tracks.
  SendMixerDataToPlayer_();
}

void VeloraMixer::ToggleVocalTracksAreMuted() {
  {
    std::scoped_lock lock(m_mutex);
    GetActiveSongMixer_().ToggleVocalTracksAreMuted();
  }
  SendMixerDataToPlayer_();
}

void VeloraMixer::ResetToDefaultSettings() {
  {
    std::scoped_lock lock(m_mutex);
    GetActiveSongMixer_().ResetToDefaultSettings();
  }
  SendMixerDataToPlayer_();
}

void VeloraMixer::SetClickVolume(int volume) {
  {
    std::scoped_lock lock(m_mutex);
    // 300 is stored as 127 and -5 as 0, so a negative m_clickVolume can never come from here.
    m_clickVolume = std::clamp(volume, 0, 127);
  }
  SendClickVolume_();
}

int VeloraMixer::GetClickVolume() {
  std::scoped_lock lock(m_mutex);
  return m_clickVolume;
}

// The click is heard at its level from the song's start, and wherever the click
// track's own volume changes, it moves relative to that.
void VeloraMixer::SendClickVolume_() {
  std::vector<std::pair<uint16_t, uint8_t>> clickTracks;
  {
    std::scoped_lock lock(m_mutex);
    const int volume = m_clickVolume;
    const auto found = m_songMixers.find(m_activeSongNumber.Get());
    // A negative volume means that no click level has been set, and the click tracks then keep the
    // volume of the song's mix.
    if (volume < 0 || found == m_songMixers.end())
      return;
    // Click tracks are known by their name alone, and every track of that name gets the level.
    // Each is converted with its own file volume, so one level can give different volumes: 60 is
    // 54 over a file level of 100, and 90 over one of 60.
    for (const auto& [trackId, name] : found->second.GetTrackNamesByTrackId()) {
      if (name == kClickTrackName)
        clickTracks.emplace_back(
            trackId, VolumeForHeardLevel(static_cast<uint8_t>(volume), FileLevelsOf_(trackId).volume));
    }
  }
  for (const auto& [trackId, volume] : clickTracks) {
    // Goes to the player without being stored in the track's settings, so GetTrackVolume still
    // returns the volume of the mix.
    m_player.SetTrackVolume(trackId, volume);
  }
}

void VeloraMixer::NotifyGuiProgramIds() {
  std::scoped_lock lock(m_mutex);
  const SongMixer& song = GetActiveSongMixer_();
  for (const auto& [trackId, program] : m_currentProgramIds) {
    // Reported programs can only be shown for tracks that the active song has.
    if (song.GetHasTrackId(trackId))
      notify::guiDispatcher.SendProgramChange(trackId, program);
  }
}

void VeloraMixer::TestSerialization() {
  std::scoped_lock lock(m_mutex);
  for (const auto& [songNumber, songMixer] : m_songMixers) {
    songMixer.TestSerialization();
  }
}

void VeloraMixer::SendTrackDataToPlayer_(const VeloraTrackSettings& settings) {
  const uint16_t trackId = settings.GetTrackId();
  const bool silenced = settings.GetIsMutedByMuteOrSolo();
  // The mute state goes first, because the stream sends nothing for a muted track. A silenced
  // track needs no more than this: SetTrackVolume and SetTrackPan passed its levels on when they
  // were set, and its program follows when it is heard again.
  m_player.SetTrackIsMuted(trackId, silenced);
  if (silenced)
    return;
  m_player.SetTrackVolume(trackId, settings.GetVolume());
  m_player.SetTrackPan(trackId, DataByte(settings.GetPan()));
  if (settings.GetHasProgramId())
    m_player.SetTrackProgramId(trackId, DataByte(settings.GetProgramId()));
  // A click track sounding again keeps the click's level over its own.
  if (settings.GetTrackName() == kClickTrackName)
    SendClickVolume_();
}

void VeloraMixer::SendMixerDataToPlayer_() {
  // A copy of all the settings, so that the maps are built and the player is called without the
  // lock.
  SongMixer::TrackSettingsMap tracks;
  {
    std::scoped_lock lock(m_mutex);
    tracks = GetActiveSongMixer_().GetTrackSettingsByTrackId();
  }
  std::map<unsigned short, bool> muted;
  std::map<unsigned short, unsigned char> volumes, pans, programs;
  for (const auto& [trackId, settings] : tracks) {
    const bool silenced = settings.GetIsMutedByMuteOrSolo();
    muted[trackId] = silenced;
    // Levels reach the stream for every track: it plays none for a muted one.
    volumes[trackId] = settings.GetVolume();
    pans[trackId] = DataByte(settings.GetPan());
    // A silenced track is left out of the programs map but stays in the other three.
    if (silenced)
      continue;
    if (settings.GetHasProgramId())
      programs[trackId] = DataByte(settings.GetProgramId());
  }
  m_player.SetAllTracksVolume(volumes);
  m_player.SetAllTracksPan(pans);
  m_player.SetAllTracksProgramId(programs);
  // Sent after the levels and programs, so that a track which becomes audible here already has
  // them.
  m_player.SetMutedTracks(muted);
  // The click keeps its own level over the song's settings.
  SendClickVolume_();
}

void VeloraMixer::OnSongLoaded() {
  {
    std::scoped_lock lock(m_mutex);
    // These programs belong to the song played before. They are cleared ahead of the check below,
    // so that they also go when the new song has no settings.
    m_currentProgramIds.clear();
    // A show may load a song the settings do not know (an empty show data); there
    // is then nothing to send.
    if (!m_songMixers.contains(m_activeSongNumber.Get()))
      return;
  }
  SendMixerDataToPlayer_();
}

void VeloraMixer::OnReportCurrentProgramIds(const notify::ProgramIds& programIds) {
  std::scoped_lock lock(m_mutex);
  const auto found = m_songMixers.find(m_activeSongNumber.Get());
  if (found == m_songMixers.end())
    return;
  const SongMixer& song = found->second;
  // Report keys are first turned into track ids. Should several keys lead to one track, the last
  // one met counts, and the GUI hears of that track once.
  std::map<uint16_t, uint8_t> byTrack;
  for (const auto& [key, program] : programIds) {
    byTrack[TrackIdOfProgramReportKey(key)] = program;
  }
  for (const auto& [trackId, program] : byTrack) {
    if (!song.GetHasTrackId(trackId))
      continue;
    // The GUI is not told of a reported program where the user has chosen one, as the choice is
    // what GetTrackProgramId returns. The report is remembered all the same.
    if (!song.GetTrackSettings(trackId).GetHasProgramId())
      notify::guiDispatcher.SendProgramChange(trackId, program);
    m_currentProgramIds[trackId] = program;
  }
}

namespace {

std::map<std::string, SongMixer> ReadSongMixers(std::istream& in) {
  if (mixer_file::ReadString(in) != kHeader)
    throw MixerInvalidFileError("Not a valid mixer settings file.");
  std::map<std::string, SongMixer> songs;
  const uint16_t songCount = mixer_file::ReadU16(in);
  for (uint16_t i = 0; i < songCount; ++i) {
    SongMixer song(in);
    // Copied out first, because song is moved from in the same call that needs its number as the
    // key.
    const std::string songNumber = song.GetSongNumber();
    // emplace leaves the first entry in place and reports false for a number already there, which
    // makes the whole file invalid.
    if (!songs.emplace(songNumber, std::move(song)).second)
      throw MixerInvalidFileError("Found two SongMixers with the same songNumber");
  }
  return songs;
}

// The counterpart of ReadSongMixers: header, 16-bit song count, then the songs. The two have to
// change together.
void WriteSongMixers(std::ostream& out, const std::map<std::string, SongMixer>& songs) {
  mixer_file::WriteString(out, kHeader);
  mixer_file::WriteU16(out, static_cast<uint16_t>(songs.size()));
  for (const auto& [songNumber, songMixer] : songs) {
    songMixer.WriteToStream(out);
  }
}

}  // namespace

void VeloraMixer::LoadFromStream(std::istream& in) {
  // Read completely before the lock is taken and the map replaced, so a read that throws leaves
  // the current settings as they were.
  std::map<std::string, SongMixer> songs = ReadSongMixers(in);
  std::scoped_lock lock(m_mutex);
  m_songMixers = std::move(songs);
}

std::map<std::string, SongMixer> VeloraMixer::ParseSettings_(const std::string& bytes) {
  std::istringstream in(bytes);
  // With these bits set, a text that ends too early throws in the middle of a read instead of
  // yielding half-read values; the catch turns that into the mixer's own error.
  in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
  try {
    return ReadSongMixers(in);
  } catch (const std::ios_base::failure&) {
    throw MixerIoError("Error occurred while reading mixer settings from file.");
  }
}

// Merges by song, from the baseline, the file on disk and the settings in memory. Both texts are
// parsed before any setting is touched, so one that cannot be read throws and changes nothing. The
// loop walks the songs in memory, so a song found only on disk is not added.
std::string VeloraMixer::MergeChangesOver_(const std::string& baseline, const std::string& onDisk) {
  std::map<std::string, SongMixer> before = ParseSettings_(baseline);
  const std::map<std::string, SongMixer> now = ParseSettings_(onDisk);
  std::scoped_lock lock(m_mutex);
  for (auto& [songNumber, song] : m_songMixers) {
    const auto base = before.find(songNumber);
    const auto disk = now.find(songNumber);
    // A song either file holds with other tracks is this copy's alone.
    if (base == before.end() || disk == now.end() || !song.HasSameTracks(base->second) ||
        !song.HasSameTracks(disk->second))
      continue;
    song.TakeUnchangedFrom(base->second, disk->second);
  }
  std::ostringstream out;
  out.exceptions(std::ios::badbit | std::ios::failbit);
  WriteSongMixers(out, before);
  return out.str();
}

void VeloraMixer::ReloadFromFile() {
  // False means that there is nothing new to send, and the player is left alone.
  if (!TakeFileAsItIsNow_())
    return;
  bool songLoaded = false;
  {
    std::scoped_lock lock(m_mutex);
    // The same check as in Initialize_: sending for a song without settings would throw.
    songLoaded = m_songMixers.contains(m_activeSongNumber.Get());
  }
  if (songLoaded)
    SendMixerDataToPlayer_();
}

void VeloraMixer::WriteToStream(std::ostream& out) {
  // Held for the whole write, so that no setter can change a song between its neighbours and the
  // output shows one state of the mix.
  std::scoped_lock lock(m_mutex);
  WriteSongMixers(out, m_songMixers);
}
