#pragma once
// The mixer settings of one song: one VeloraTrackSettings per voice track, the
// track names, and the switch that mutes every vocal track.
//
// Section in the settings file: the tag "VeloraSongMixer", the song number, the
// vocal switch (one byte), the track count (u16), then the track records in
// ascending track id.

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "core/voice_track.h"
#include "velora/velora_track_settings.h"

class SongMixer {
 public:
  using TrackSettingsMap = std::map<uint16_t, VeloraTrackSettings>;
  using TrackNameMap = std::map<uint16_t, std::string>;

  SongMixer() = default;
  // Default settings for the song's voice tracks: vocal tracks muted.
  SongMixer(std::string songNumber, const qarn_midi::VoiceData& voiceTracks);
  // Reads a section (see LoadFromStream).
  explicit SongMixer(std::istream& in);

  const std::string& GetSongNumber() const { return m_songNumber; }
  bool GetHasTrackId(uint16_t trackId) const { return m_trackSettings.contains(trackId); }
  // std::out_of_range for a track the song does not have.
  VeloraTrackSettings& GetTrackSettings(uint16_t trackId) { return m_trackSettings.at(trackId); }
  const VeloraTrackSettings& GetTrackSettings(uint16_t trackId) const { return m_trackSettings.at(trackId); }
  const std::string& GetTrackName(uint16_t trackId) const { return m_trackSettings.at(trackId).GetTrackName(); }
  const TrackSettingsMap& GetTrackSettingsByTrackId() const { return m_trackSettings; }
  const TrackNameMap& GetTrackNamesByTrackId() const { return m_trackNames; }
  bool GetVocalTracksAreMuted() const { return m_vocalTracksAreMuted; }

  // Stores the switch and mutes or un-mutes every vocal track to match it.
  void SetVocalTracksAreMuted(bool muted);
  void ToggleVocalTracksAreMuted() { SetVocalTracksAreMuted(!m_vocalTracksAreMuted); }
  void ResetToDefaultSettings();
  // Stores the track's solo, and the solo rule then sets every track's muted by other
  // solo. std::out_of_range for a track the song does not have.
  void SetTrackIsSoloed(uint16_t trackId, bool soloed);
  // Whether both hold the same tracks (ids, names and default programs).
  bool HasSameTracks(const SongMixer& other) const;
  // Every setting not changed from `baseline` takes its value in `onDisk` (the song as
  // another copy of the program saved it), and so does the baseline's; all three must
  // have the same tracks. Muted by other solo then follows the solos, in both.
  void TakeUnchangedFrom(SongMixer& baseline, const SongMixer& onDisk);

  // Throws MixerInvalidFileError for a wrong tag ("Found invalid SongMixer section.")
  // or a repeated track id ("Found two tracks with the same trackId"), and
  // std::ios_base::failure when the input ends early. Muted by other solo follows the
  // solos read, whatever the section stored.
  void LoadFromStream(std::istream& in);
  // std::length_error for a song number or track name of 256 bytes or more.
  void WriteToStream(std::ostream& out) const;
  // The section's own write-and-read-back check, then each track's; MixerIoError on
  // the first difference.
  void TestSerialization() const;

 private:
  // The solo rule: while any track is soloed every other track is muted by it; with
  // none, no track is.
  void FollowSolos_();

  std::string m_songNumber;
  TrackSettingsMap m_trackSettings;
  TrackNameMap m_trackNames;
  bool m_vocalTracksAreMuted = true;
};
