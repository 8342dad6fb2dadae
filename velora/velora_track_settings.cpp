/*
 * Keeps one track's mixer settings and moves them to and from the settings file as a fixed
 * sequence of fields. Whether a track is vocal is never written: it is worked out from the name on
 * construction and after each read, and it decides the mute a new or reset track starts with.
 * Reading and writing must therefore agree on field order, which the round-trip check exercises.
 */
#include "velora/velora_track_settings.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "midi_app_core/mixer_errors.h"
#include "midi_app_core/mixer_file_format.h"

namespace {

const std::set<std::string>& NonVocalTrackNames() {
  // Built on the first call, so it is ready even if a static object elsewhere asks during
  // start-up.
  static const std::set<std::string> names{"Piano", "Piano/Conductor", "Guitar", "Bass", "Drum Kit", "Drums"};
  return names;
}

}  // namespace

VeloraTrackSettings::VeloraTrackSettings(uint16_t trackId, std::string trackName, uint8_t defaultProgramId)
    : TrackSettings(trackId, std::move(trackName)), m_defaultProgramId(defaultProgramId) {
  // Uses the member because the parameter has already been moved from; the mute below depends on
  // this result.
  m_isVocalTrack = IsVocalTrackName(m_trackName);
  m_isMuted = m_isVocalTrack;
}

VeloraTrackSettings::VeloraTrackSettings(std::istream& in, const cmn::FileVersion& version) {
  LoadFromStream(in, version);
}

// Any unlisted name counts as vocal, the empty one included.
bool VeloraTrackSettings::IsVocalTrackName(const std::string& name) { return !NonVocalTrackNames().contains(name); }

// Fields carry no tags, so a change here needs the same change in WriteToStream. A read that
// throws midway leaves the earlier fields already replaced.
void VeloraTrackSettings::LoadFromStream(std::istream& in, const cmn::FileVersion& /*version*/) {
  m_trackId = mixer_file::ReadU16(in);
  m_trackName = mixer_file::ReadString(in);
  m_volume = mixer_file::ReadU8(in);
  m_pan = mixer_file::ReadU8(in);
  m_programId = mixer_file::ReadI16(in);
  m_defaultProgramId = mixer_file::ReadU8(in);
  m_isMuted = mixer_file::ReadBool(in);
  m_isSoloed = mixer_file::ReadBool(in);
  m_isMutedByOtherSolo = mixer_file::ReadBool(in);
  m_isVocalTrack = IsVocalTrackName(m_trackName);
}

void VeloraTrackSettings::WriteToStream(std::ostream& out) const {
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

void VeloraTrackSettings::TestSerialization() const {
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

uint8_t VeloraTrackSettings::GetProgramId() const {
  // Without this check the cast would turn -1 into program 255.
  if (!GetHasProgramId())
    throw std::logic_error("Does not have programId. Cannot return programId.");
  return static_cast<uint8_t>(m_programId);
}

void VeloraTrackSettings::ResetToDefaultSettings() {
  m_volume = kDefaultVolume;
  m_pan = kDefaultPan;
  m_programId = -1;
  // "Piano" comes back audible, "Soprano" muted.
  m_isMuted = m_isVocalTrack;
  m_isSoloed = false;
  m_isMutedByOtherSolo = false;
}
