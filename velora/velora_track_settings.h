#pragma once
// The product's settings of one track: volume, pan, the user's program, mute, solo
// and muted-by-another-track's-solo. A track is vocal unless its name is one of the
// instrument names ("Piano", "Bass", ...); vocal tracks start muted.
//
// Record in the settings file (11 bytes and the name): id u16, name, volume u8,
// pan u8, program i16 (-1: none), default program u8, muted, soloed, muted by
// other solo (one byte each). Muted by other solo follows the song's solos: it is
// written for the programs that read it, but the song works it out again from the
// solos whenever it reads or merges its tracks (SongMixer), so a stored value that
// another copy of the program or a merge left behind is never trusted. The vocal
// flag is not stored: it follows the name, and
// a track that plays no notes (only a program change, say) is never a vocal part:
// whether it has notes comes from the song, not the file.
//
// Defined in this header: the engine library's song mixers hold these records, and
// the engine library does not link the product library that builds on it.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include <set>
#include <sstream>
#include <stdexcept>

#include "core/keep_file.h"
#include "midi_app_core/mixer_errors.h"
#include "midi_app_core/mixer_file_format.h"
#include "midi_app_core/track_settings.h"

class VeloraTrackSettings : public TrackSettings {
 public:
  static constexpr uint8_t kDefaultVolume = 90;
  static constexpr uint8_t kDefaultPan = 64;

  VeloraTrackSettings() = default;
  VeloraTrackSettings(uint16_t trackId, std::string trackName, uint8_t defaultProgramId, bool hasNotes);
  // Reads a record (see LoadFromStream).
  VeloraTrackSettings(std::istream& in, const cmn::FileVersion& version);
  VeloraTrackSettings(const VeloraTrackSettings&) = default;
  VeloraTrackSettings& operator=(const VeloraTrackSettings&) = default;

  // Whether a track of that name is a vocal part: every name but the six
  // instrument names, compared exactly (case and whole name) once the white space
  // at its ends is gone ("Bass      " is the bass, as the mixer shows it).
  static bool IsVocalTrackName(const std::string& name);
  // Whether a track is a vocal part: one with notes and a vocal name.
  static bool IsVocalTrack(const std::string& name, bool hasNotes) { return hasNotes && IsVocalTrackName(name); }
  // The name without the white space (and NUL padding) at its ends: MIDI files pad
  // track names to a fixed width.
  static std::string TrimmedTrackName(std::string_view name);

  // Reads one record; throws std::ios_base::failure when the input ends early.
  void LoadFromStream(std::istream& in, const cmn::FileVersion& version) override;
  // std::length_error when the name has 256 bytes or more.
  void WriteToStream(std::ostream& out) const override;
  void TestSerialization() const override;

  uint8_t GetVolume() const { return m_volume; }
  uint8_t GetPan() const { return m_pan; }
  // std::logic_error "Does not have programId. Cannot return programId." without one.
  uint8_t GetProgramId() const;
  uint8_t GetDefaultProgramId() const { return m_defaultProgramId; }
  bool GetIsMuted() const { return m_isMuted; }
  bool GetIsSoloed() const { return m_isSoloed; }
  bool GetIsMutedByOtherSolo() const { return m_isMutedByOtherSolo; }
  bool GetIsVocalTrack() const { return m_isVocalTrack; }
  bool GetHasNotes() const { return m_hasNotes; }
  // For settings read from the file: the song says whether the track has notes, and
  // the vocal flag follows. The stored mute stays as the user left it.
  void SetHasNotes(bool hasNotes) {
    m_hasNotes = hasNotes;
    m_isVocalTrack = IsVocalTrack(m_trackName, m_hasNotes);
  }
  bool GetHasProgramId() const { return m_programId >= 0; }
  // Silenced: muted by the user or by another track's solo.
  bool GetIsMutedByMuteOrSolo() const { return m_isMuted || m_isMutedByOtherSolo; }

  void SetVolume(uint8_t volume) { m_volume = volume; }
  void SetPan(uint8_t pan) { m_pan = pan; }
  void SetProgramId(uint8_t programId) { m_programId = programId; }
  void SetNoProgramId() { m_programId = -1; }
  void SetIsMuted(bool muted) { m_isMuted = muted; }
  void SetIsSoloed(bool soloed) { m_isSoloed = soloed; }
  void SetIsMutedByOtherSolo(bool muted) { m_isMutedByOtherSolo = muted; }

  // Volume, pan, program, mute (= vocal) and solo flags back to their defaults; the
  // id, name, default program and vocal flag stay.
  void ResetToDefaultSettings();
  // Each of volume, pan, program, mute and solo not changed from `baseline` takes its
  // value in `onDisk` (the same track as another copy of the program saved it), and so
  // does the baseline's: what was changed here stays changed. Muted by other solo is
  // left to the song, which works it out from the solos taken.
  void TakeUnchangedFrom(VeloraTrackSettings& baseline, const VeloraTrackSettings& onDisk);

 private:
  uint8_t m_volume = kDefaultVolume;
  uint8_t m_pan = kDefaultPan;
  int16_t m_programId = -1;
  uint8_t m_defaultProgramId = 0;
  bool m_isMuted = false;
  bool m_isSoloed = false;
  bool m_isMutedByOtherSolo = false;
  bool m_isVocalTrack = false;
  bool m_hasNotes = true;
};

namespace velora_track_settings_detail {

inline const std::set<std::string>& NonVocalTrackNames() {
  static const std::set<std::string> names{"Piano", "Piano/Conductor", "Guitar", "Bass", "Drum Kit", "Drums"};
  return names;
}

}  // namespace velora_track_settings_detail

inline VeloraTrackSettings::VeloraTrackSettings(uint16_t trackId, std::string trackName, uint8_t defaultProgramId,
                                                bool hasNotes)
    : TrackSettings(trackId, std::move(trackName)), m_defaultProgramId(defaultProgramId), m_hasNotes(hasNotes) {
  m_isVocalTrack = IsVocalTrack(m_trackName, m_hasNotes);
  m_isMuted = m_isVocalTrack;
}

inline VeloraTrackSettings::VeloraTrackSettings(std::istream& in, const cmn::FileVersion& version) {
  LoadFromStream(in, version);
}

inline std::string VeloraTrackSettings::TrimmedTrackName(std::string_view name) {
  constexpr std::string_view kPadding(" \t\n\v\f\r\0", 7);
  const auto first = name.find_first_not_of(kPadding);
  if (first == std::string_view::npos)
    return {};
  return std::string(name.substr(first, name.find_last_not_of(kPadding) - first + 1));
}

inline bool VeloraTrackSettings::IsVocalTrackName(const std::string& name) {
  return !velora_track_settings_detail::NonVocalTrackNames().contains(TrimmedTrackName(name));
}

inline void VeloraTrackSettings::LoadFromStream(std::istream& in, const cmn::FileVersion& /*version*/) {
  m_trackId = mixer_file::ReadU16(in);
  m_trackName = mixer_file::ReadString(in);
  m_volume = mixer_file::ReadU8(in);
  m_pan = mixer_file::ReadU8(in);
  m_programId = mixer_file::ReadI16(in);
  m_defaultProgramId = mixer_file::ReadU8(in);
  m_isMuted = mixer_file::ReadBool(in);
  m_isSoloed = mixer_file::ReadBool(in);
  m_isMutedByOtherSolo = mixer_file::ReadBool(in);
  m_isVocalTrack = IsVocalTrack(m_trackName, m_hasNotes);
}

inline void VeloraTrackSettings::WriteToStream(std::ostream& out) const {
  mixer_file::WriteU16(out, m_trackId);
  mixer_file::WriteString(out, m_trackName);
  mixer_file::WriteU8(out, m_volume);
  mixer_file::WriteU8(out, m_pan);
  mixer_file::WriteI16(out, m_programId);
  mixer_file::WriteU8(out, m_defaultProgramId);
  mixer_file::WriteBool(out, m_isMuted);
  mixer_file::WriteBool(out, m_isSoloed);
  mixer_file::WriteBool(out, m_isMutedByOtherSolo);
}

inline void VeloraTrackSettings::TestSerialization() const {
  std::stringstream stream;
  WriteToStream(stream);
  const VeloraTrackSettings copy(stream, cmn::FileVersion());
  auto check = [](bool same, const char* message) {
    if (!same)
      throw MixerIoError(message);
  };
  check(copy.m_trackId == m_trackId, "Bad track id.");
  check(copy.m_trackName == m_trackName, "Bad track name.");
  check(copy.m_volume == m_volume, "Bad track volume.");
  check(copy.m_pan == m_pan, "Bad track pan.");
  check(copy.m_programId == m_programId, "Bad track programId.");
  check(copy.m_defaultProgramId == m_defaultProgramId, "Bad track defaultProgramId.");
  check(copy.m_isMuted == m_isMuted, "Bad track isMuted.");
  check(copy.m_isSoloed == m_isSoloed, "Bad track isSoloed.");
  check(copy.m_isMutedByOtherSolo == m_isMutedByOtherSolo, "Bad track isMutedByOtherSolo.");
}

inline uint8_t VeloraTrackSettings::GetProgramId() const {
  if (!GetHasProgramId())
    throw std::logic_error("Does not have programId. Cannot return programId.");
  return static_cast<uint8_t>(m_programId);
}

inline void VeloraTrackSettings::TakeUnchangedFrom(VeloraTrackSettings& baseline, const VeloraTrackSettings& onDisk) {
  const auto take = [](auto& mine, auto& base, const auto& disk) {
    if (qarn::core::TakeUnchanged(mine, base, disk))
      base = disk;
  };
  take(m_volume, baseline.m_volume, onDisk.m_volume);
  take(m_pan, baseline.m_pan, onDisk.m_pan);
  take(m_programId, baseline.m_programId, onDisk.m_programId);
  take(m_isMuted, baseline.m_isMuted, onDisk.m_isMuted);
  take(m_isSoloed, baseline.m_isSoloed, onDisk.m_isSoloed);
}

inline void VeloraTrackSettings::ResetToDefaultSettings() {
  m_volume = kDefaultVolume;
  m_pan = kDefaultPan;
  m_programId = -1;
  m_isMuted = m_isVocalTrack;
  m_isSoloed = false;
  m_isMutedByOtherSolo = false;
}
