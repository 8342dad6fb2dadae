/*
 * Keeps one song's mixer settings by track id, and loads, saves and merges them. The voice tracks
 * or a stream section fill the settings map and the name map with the same ids. The vocal switch
 * writes into the vocal tracks' own mute, while silence caused by solos is a separate flag that
 * FollowSolos_ works out again after a load, a merge or SetTrackIsSoloed.
 */
#include "midi_app_core/song_mixer.h"

#include <algorithm>
#include <sstream>

#include "core/keep_file.h"
#include "midi_app_core/mixer_errors.h"
#include "midi_app_core/mixer_file_format.h"

namespace {
constexpr const char* kSectionTag = "VeloraSongMixer";
}

SongMixer::SongMixer(std::string songNumber, const qarn_midi::VoiceData& voiceTracks)
    : m_songNumber(std::move(songNumber)) {
  for (const auto& [trackId, track] : voiceTracks) {
    m_trackSettings.emplace(trackId,
                            VeloraTrackSettings(trackId, track->GetTrackName(), track->GetDefaultProgramChange(),
                                                track->HasNotes()));
    m_trackNames.emplace(trackId, track->GetTrackName());
  }
}

SongMixer::SongMixer(std::istream& in) { LoadFromStream(in); }

void SongMixer::SetVocalTracksAreMuted(bool muted) {
  m_vocalTracksAreMuted = muted;
  for (auto& [trackId, settings] : m_trackSettings) {
    // This overwrites a mute set by hand on a vocal track; other tracks keep theirs.
    if (settings.GetIsVocalTrack())
      settings.SetIsMuted(muted);
  }
}

void SongMixer::ResetToDefaultSettings() {
  m_vocalTracksAreMuted = true;
  for (auto& [trackId, settings] : m_trackSettings) {
    settings.ResetToDefaultSettings();
  }
}

bool SongMixer::HasSameTracks(const SongMixer& other) const {
  // Both maps are sorted by id, so equal songs line up pair by pair. Passing both end iterators
  // makes a different track count unequal too, instead of reading past the shorter map.
  return std::equal(m_trackSettings.begin(), m_trackSettings.end(), other.m_trackSettings.begin(),
                    other.m_trackSettings.end(), [](const auto& a, const auto& b) {
                      return a.first == b.first && a.second.GetTrackName() == b.second.GetTrackName() &&
                             a.second.GetDefaultProgramId() == b.second.GetDefaultProgramId();
                    });
}

void SongMixer::TakeUnchangedFrom(SongMixer& baseline, const SongMixer& onDisk) {
  // The baseline moves only together with a value taken from disk. If the switch is true here and
  // in the baseline but false on disk, both become false; if it was changed here, the baseline
  // stays behind and the change still shows against it.
  if (qarn::core::TakeUnchanged(m_vocalTracksAreMuted, baseline.m_vocalTracksAreMuted, onDisk.m_vocalTracksAreMuted))
    baseline.m_vocalTracksAreMuted = onDisk.m_vocalTracksAreMuted;
  // A track missing from either map makes at() throw std::out_of_range after earlier tracks are
  // already merged, so compare with HasSameTracks first.
  for (auto& [trackId, settings] : m_trackSettings)
    settings.TakeUnchangedFrom(baseline.m_trackSettings.at(trackId), onDisk.m_trackSettings.at(trackId));
  // Solos of both copies may now stand side by side: each track's silence follows them.
  FollowSolos_();
  baseline.FollowSolos_();
}

// A solo set directly on the settings from GetTrackSettings does not reach the other tracks; this
// call does. An unknown id throws before anything changes.
void SongMixer::SetTrackIsSoloed(uint16_t trackId, bool soloed) {
  m_trackSettings.at(trackId).SetIsSoloed(soloed);
  FollowSolos_();
}

void SongMixer::FollowSolos_() {
  const bool anySolo = std::any_of(m_trackSettings.begin(), m_trackSettings.end(),
                                   [](const auto& track) { return track.second.GetIsSoloed(); });
  // With tracks 1, 2 and 3 and a solo on 2, tracks 1 and 3 are flagged; a further solo on 3 leaves
  // only 1 flagged. The track's own mute is not touched, so it still holds when the solos end.
  for (auto& [trackId, settings] : m_trackSettings)
    settings.SetIsMutedByOtherSolo(anySolo && !settings.GetIsSoloed());
}

void SongMixer::LoadFromStream(std::istream& in) {
  // The old tracks go first, so a throw further down leaves this mixer empty or partly filled, not
  // as it was.
  m_trackSettings.clear();
  m_trackNames.clear();
  if (mixer_file::ReadString(in) != kSectionTag)
    throw MixerInvalidFileError("Found invalid SongMixer section.");
  m_songNumber = mixer_file::ReadString(in);
  m_vocalTracksAreMuted = mixer_file::ReadBool(in);
  const uint16_t trackCount = mixer_file::ReadU16(in);
  for (uint16_t i = 0; i < trackCount; ++i) {
    VeloraTrackSettings settings(in, cmn::FileVersion());
    // The id and name are copied out before the settings are moved into the map below.
    const uint16_t trackId = settings.GetTrackId();
    const std::string name = settings.GetTrackName();
    if (!m_trackSettings.emplace(trackId, std::move(settings)).second)
      throw MixerInvalidFileError("Found two tracks with the same trackId");
    m_trackNames[trackId] = name;
  }
  FollowSolos_();
}

void SongMixer::WriteToStream(std::ostream& out) const {
  mixer_file::WriteString(out, kSectionTag);
  mixer_file::WriteString(out, m_songNumber);
  mixer_file::WriteBool(out, m_vocalTracksAreMuted);
  mixer_file::WriteU16(out, static_cast<uint16_t>(m_trackSettings.size()));
  for (const auto& [trackId, settings] : m_trackSettings) {
    settings.WriteToStream(out);
  }
}

void SongMixer::TestSerialization() const {
  std::stringstream stream;
  WriteToStream(stream);
  // The round trip stays in memory. Bytes that cannot be read back throw LoadFromStream's own
  // errors here, before the comparisons.
  const SongMixer copy(stream);
  if (copy.m_songNumber != m_songNumber)
    throw MixerIoError("Bad song number.");
  if (copy.m_vocalTracksAreMuted != m_vocalTracksAreMuted)
    throw MixerIoError("Bad vocalTracksAreMuted_");
  if (copy.m_trackSettings.size() != m_trackSettings.size())
    throw MixerIoError("Bad track count.");
  for (const auto& [trackId, settings] : m_trackSettings) {
    settings.TestSerialization();
  }
}
