#pragma once
// One song's MIDI voice tracks turned into buffer contents.
//
// Per track the stream keeps a cursor into the track's time-ordered events and a
// chase state (PersistentMIDI). Each fill of a MIDI buffer asks for the events up to a
// tick; they are appended, transposed, and the chase state follows. After a jump, a
// start in the middle of the song, a song change or a transposition change, the stream
// turns off what sounds and sends what differs between what the receivers hold (the
// output's ReceiverState) and the state in force at the new position, so held notes,
// controllers, parameters, programs and pitch bend are right from the first clock.
// Tracks can be muted, and the user can pin a program per track.
//
// Transpositions are plain ints (semitones): any value is folded into the track's
// range, never wrapped.
//
// Threads: enqueueing runs on the output's queue thread (or the player's thread while
// priming) and holds the buffer's lock for the whole call; mute, program and seek calls
// come from the player's thread. The stream has no lock of its own: callers serialise
// every call on one stream.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "core/song_data.h"
#include "midi/chase_snapshots.h"
#include "midi/midi_buffer.h"
#include "midi/persistent_midi.h"
#include "midi/receiver_state.h"

class MidiStream {
 public:
  using StateMap = std::map<unsigned short, PersistentMIDI>;

  // Copies share the (immutable) track events and own everything else.
  MidiStream(const MidiStream&) = default;
  MidiStream& operator=(const MidiStream&) = default;
  virtual ~MidiStream() = default;

  // Positions the stream: the chase state becomes the state in force at the tick and
  // the next enqueue starts there. What was sent before stays recorded, so the next
  // chase (or AllNotesOff) can turn it off, however many seeks come in between.
  void Seek(unsigned int tick);

  // The first buffer after priming, or a song joining the previous one without a
  // stop: the receivers are brought from what they hold (see ReceiverState) to the
  // state at the tick, then the events up to the tick go out.
  void EnqueueInitialEvents(unsigned int tick, int transposition, MidiBuffer& buffer);
  void EnqueueAttacca(unsigned int tick, int transposition, MidiBuffer& buffer);
  // The events up to (not including) the tick; with `allNotesOffFirst` the buffer is
  // marked to send an all-notes-off before its events.
  void EnqueueEvents(unsigned int tick, int transposition, MidiBuffer& buffer, bool allNotesOffFirst);
  // After a jump or a transposition change: releases every key the receivers hold
  // down, then lifts the hold pedals that are down; then sends what differs from the
  // state at the tick (see Land_), then enqueues up to the tick. A key held on both
  // sides is released before it is struck again. After a transposition change without
  // a seek the held switch notes (drums among them, never transposed) sound on: they
  // are neither released nor re-sent. `afterJump` only documents the call.
  // Notes that end at the stream tick (where the transposition changes) are released
  // first, at the pitch they were struck at: the chase never strikes them again.
  void EnqueueEventsWithPersistence(unsigned int tick, int transposition, int previousTransposition, MidiBuffer& buffer,
                                    bool afterJump);
  // Note-offs for every key the receivers hold down, then the hold pedals lifted. The
  // controllers stay: whatever plays next sends what differs from them.
  void AllNotesOff(int transposition, MidiBuffer& buffer);

  // The next enqueue releases what the track sounds.
  void MuteTrack(unsigned short track);
  // A track that was muted is re-chased by the next enqueue.
  void UnmuteTrack(unsigned short track);
  // Unmutes without re-chasing.
  void UnmuteAll();
  // true mutes, false unmutes (re-chasing), in ascending track order.
  void SetMutedTracks(const std::map<unsigned short, bool>& muted);
  // Exactly these tracks are muted; nothing is re-chased.
  void SetMutedTracks(const std::set<unsigned short>& muted);
  void ResetMuteSettings();
  // The next enqueue sends controllers 123 and 121 to every muted track once.
  void SendAllNotesOffForMutedTracks();

  // Pinned programs: the song's program changes on these tracks are not sent.
  void SetUserProgramChange(unsigned short track, unsigned char program);
  void SetUserProgramChanges(const std::map<unsigned short, unsigned char>& programs);
  // Drops the pinned programs; the next enqueue re-sends the chased ones.
  void FollowMidiProgramChanges();
  void ResetProgramChanges();

  std::map<unsigned short, unsigned char> GetCurrentProgramChangesByTrackId() const { return m_currentPrograms; }
  std::map<unsigned short, std::string> GetTrackNamesByTrackId() const { return m_trackNames; }

  // The tick up to which events were enqueued or sought: where the next enqueue starts.
  unsigned int GetStreamTick() const { return m_streamTick; }

  // Bytes held by the chase snapshots (for the benchmark's figures).
  size_t GetSnapshotStorageBytes() const { return m_snapshots.StorageBytes(); }

  // Scales a controller-7 event for the track; the base does nothing.
  virtual void ScaleVolumeCc(unsigned short track, qarn_midi::VoiceEvent* event);

  // The mixer's volume and pan of a track, which a stream that applies them holds over
  // the song's own controllers 7 and 10 (see VeloraMidiStream); the base ignores them.
  // The maps replace every track's value: a track left out plays as the song says.
  virtual void SetUserVolume(unsigned short /*track*/, unsigned char /*volume*/) {}
  virtual void SetUserPan(unsigned short /*track*/, unsigned char /*pan*/) {}
  virtual void SetUserVolumes(const std::map<unsigned short, unsigned char>& /*volumes*/) {}
  virtual void SetUserPans(const std::map<unsigned short, unsigned char>& /*pans*/) {}
  // The levels changed by the calls above since they last went out, into the buffer.
  void SendChangedLevels(MidiBuffer& buffer);

 protected:
  // Copies the song; the track events move to the cursors, leaving out events that
  // are not valid voice messages (with a warning), so nothing invalid is ever sent. Subclasses call
  // InitializePersistenceData at the end of their constructor, so that their SetPersistentTrackRange is used.
  explicit MidiStream(const qarn_midi::SongData& song);

  // Builds the snapshots, then seeks to the song's start.
  void InitializePersistenceData();

  // Called by every EnqueueEvents before enqueueing; the base does nothing.
  virtual void SendPersistentVolumeForScaledTracks_(MidiBuffer& buffer);
  // Called where a track's state was sent whole, the mix with it (ScaleVolumeCc).
  virtual void LevelsSentWithState_(unsigned short /*track*/) {}
  // The base uses the track's note range.
  virtual void SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track);
  // Whether the track has an event of this kind (and controller number, and value) where
  // the next enqueue starts: a chase leaves that value to it.
  bool SetsAtStreamTick_(unsigned short track, uint8_t kind, std::optional<uint8_t> number = std::nullopt,
                         std::optional<uint8_t> value = std::nullopt) const;

  // Whether the track's value of the controller is the one its receiver channel holds:
  // the newest any of the channel's playing tracks set, or any track's where none sets
  // one.
  bool HoldsChannelsController(MidiBuffer& buffer, unsigned short track, uint8_t number) const;

  const StateMap& GetChaseState() const { return m_chaseState; }
  bool IsTrackMuted(unsigned short track) const { return IsMuted_(track); }
  std::map<unsigned short, std::string>& TrackNames() { return m_trackNames; }
  std::map<unsigned short, unsigned char>& DefaultPrograms() { return m_defaultPrograms; }
  std::map<unsigned short, unsigned char>& CurrentPrograms() { return m_currentPrograms; }
  // The song without its events (they live in the cursors).
  const qarn_midi::SongData& GetSongData() const { return m_song; }
  // Adds the event on the track's port; false when the buffer refused it.
  bool AddToBuffer_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event);

 private:
  struct TrackCursor {
    unsigned short id;
    std::shared_ptr<const std::vector<qarn_midi::VoiceEvent>> events;
    size_t next;
  };

  void Enqueue_(unsigned int tick, int transposition, MidiBuffer& buffer);
  // m_expected becomes what the receivers hold when the buffer's next event goes out.
  void Expect_(MidiBuffer& buffer);
  // Sends the event and records it in m_expected.
  void Emit_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event);
  // Note-offs for the keys m_expected holds down (on the tracks in `only`, or
  // everywhere), then the hold pedals lifted. `keepSwitches`: the switch notes the
  // chase state holds sound on.
  void ReleaseReceivers_(MidiBuffer& buffer, const std::set<unsigned short>* only, bool keepSwitches);
  // A landing: the receivers released, then brought to the state at the stream tick.
  void Land_(MidiBuffer& buffer, int transposition, const std::set<unsigned short>* only, bool keepSwitches);
  // A receiver channel (a port and the channel its events arrive on) and the tracks
  // that play on it and count there (not muted), by index in m_tracks.
  struct ReceiverChannel {
    unsigned char port;
    uint8_t wire;
    std::vector<size_t> tracks;
  };
  // What one receiver channel holds at the stream tick: every value its tracks set,
  // the newest in time (at one tick, the later track's), as one chase.
  struct ChannelChase;
  std::vector<ReceiverChannel> ReceiverChannels_(MidiBuffer& buffer);
  ChannelChase ChaseChannel_(const ReceiverChannel& channel) const;
  const PersistentMIDI& StateOf_(unsigned short track) const;
  // What differs between m_expected and the channel's chase at the landing: the
  // controllers, the parameters (the select in force last), the pitch bend, the program
  // (again after a bank select), then the keys each track holds (only those of the
  // tracks in `only`, when given). Start state of a General MIDI receiver only where
  // none of the channel's tracks sets a value.
  void SendChannelState_(MidiBuffer& buffer, const ReceiverChannel& channel, int transposition,
                         const std::set<unsigned short>* only);
  // Whether one of the channel's tracks has such an event where the next enqueue
  // starts, before any event of an earlier track there (a pinned track's program
  // change, which is not sent, does not count).
  bool ChannelSetsAtStreamTick_(const ReceiverChannel& channel, uint8_t kind,
                                std::optional<uint8_t> number = std::nullopt) const;
  // A key the landing strikes whose note-off comes before m_landingEnd is released in
  // the next buffer (see m_releaseLater).
  void ReleaseStruckKeyLater_(unsigned short track, uint8_t note);
  void EndNotesAtStreamTick_(int transposition, MidiBuffer& buffer);
  // The tracks unmuted since the last enqueue get their state at the stream tick in the
  // chase state; returns them.
  std::set<unsigned short> RechaseUnmuted_();
  // Note-offs for what the state holds, and its hold pedals lifted.
  void ReleaseTrack_(unsigned short track, const PersistentMIDI& state, int transposition, MidiBuffer& buffer);
  void SendPersistentProgramChanges_(MidiBuffer& buffer);
  // The track's state at the tick, rebuilt from the nearest snapshot; the track's
  // cursor moves past the note-offs the state has taken in.
  PersistentMIDI BuildStateAt_(size_t trackIndex, unsigned int tick);
  // The track's state in the map, created with the track's range when absent.
  PersistentMIDI& StateFor_(StateMap& states, unsigned short track);
  const PersistentMIDI& EmptyStateOf_(unsigned short track) const;
  bool PortIsUsable_(MidiBuffer& buffer, unsigned short track);
  // The tracks on the port's wire channel, by id (muted ones among them).
  std::vector<unsigned short> TracksOnWire_(MidiBuffer& buffer, unsigned port, unsigned wire) const;
  // Chase events have no cursor to wait behind; a refused one is counted and reported.
  void SendChaseEvent_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event);
  void ReportRefusedChaseEvents_();
  bool IsMuted_(unsigned short track) const { return m_mutedTracks.count(track) != 0; }

  qarn_midi::SongData m_song;
  std::vector<TrackCursor> m_tracks;  // ascending track id
  unsigned int m_streamTick = 0;
  ChaseSnapshots m_snapshots;
  StateMap m_emptyStates;  // per track: no events, the track's range
  StateMap m_chaseState;
  // A seek since the last enqueue: the next landing moves the music, not only its pitch.
  bool m_soughtSinceEnqueue = false;
  // Where the enqueue after a landing stops, and the (track, key) the landing struck
  // whose note-off comes before it: those wait for the next buffer.
  unsigned int m_landingEnd = 0;
  std::set<std::pair<unsigned short, uint8_t>> m_releaseLater;
  // What the receivers hold while a landing is worked out (scratch, kept to reuse its storage).
  ReceiverState m_expected;
  std::set<unsigned short> m_mutedTracks;
  std::set<unsigned short> m_tracksToRechase;
  // Muted since the last enqueue: what they sound is released by the next one.
  std::set<unsigned short> m_tracksToRelease;
  std::map<unsigned short, std::string> m_trackNames;
  std::map<unsigned short, unsigned char> m_defaultPrograms;
  std::map<unsigned short, unsigned char> m_currentPrograms;
  std::map<unsigned short, unsigned char> m_userPrograms;
  bool m_followProgramChanges = false;
  bool m_sendAllNotesOffForMutedTracks = false;
  bool m_warnedAboutPorts = false;
  size_t m_refusedChaseEvents = 0;  // chase events a full buffer refused in this call
};
