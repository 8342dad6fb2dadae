#pragma once
// The sibling product's stream collection: mutes that survive song changes, mute
// groups (sets of track ids by group number) and per-track volume trims.

#include <map>
#include <mutex>
#include <set>

#include "midi/midi_stream_collection.h"
#include "midi/midi_volume_scaler.h"

class OstrelMidiStreamCollection : public MidiStreamCollection {
 public:
  using MuteGroups = std::map<unsigned char, std::set<unsigned short>>;

  // Starts building the streams at once.
  OstrelMidiStreamCollection(const qarn_midi::ShowData& showData, MuteGroups groups);
  ~OstrelMidiStreamCollection() override;

  // The base's stream, with the collection's mutes applied.
  MidiStream& GetStream(const std::string& songNumber) override;
  void MuteGroup(unsigned char group) override;
  void UnmuteGroup(unsigned char group) override;
  void MuteTrack(unsigned short track) override;
  void UnmuteTrack(unsigned short track) override;
  void UnmuteAll() override;

  std::set<unsigned short> GetMutedTracks();
  void SetTrackTrim(unsigned short track, unsigned char trim);
  void SetAllTracksTrim(const std::map<unsigned short, unsigned char>& trims);

 protected:
  MidiStream* CreateMidiStream(const qarn_midi::SongData& song) override;

 private:
  const MuteGroups m_groups;
  std::mutex m_mutedLock;
  std::set<unsigned short> m_mutedTracks;
  MidiVolumeScaler m_scaler;
};
