#pragma once
// The MIDI stream of every song of a show, keyed by song number. The streams are
// built on a background thread ("run_load_streams") as soon as the collection exists;
// GetStream hands out the stream of the song about to play and waits for it when it
// is not built yet. Mute operations go to the current song's stream.
//
// A song whose stream cannot be built never hangs a caller: when loading ends, for
// whatever reason, every waiter wakes and a missing stream throws std::out_of_range.
//
// Subclasses supply CreateMidiStream, start the loading thread at the end of their
// constructor and stop it at the start of their destructor (the thread calls their
// CreateMidiStream).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/show_data.h"
#include "midi/midi_stream.h"

class MidiStreamCollection {
 public:
  // The show data is not owned and must outlive the collection.
  explicit MidiStreamCollection(const qarn_midi::ShowData& showData);
  MidiStreamCollection(const MidiStreamCollection&) = delete;
  MidiStreamCollection& operator=(const MidiStreamCollection&) = delete;
  // Stops loading after the stream being built and joins the thread.
  virtual ~MidiStreamCollection();

  // Makes the song current and returns its stream, waiting while it is being built,
  // with the song's own programs and no mutes. Throws std::out_of_range when the
  // song has no stream once loading has ended.
  virtual MidiStream& GetStream(const std::string& songNumber);
  // The current song's stream; std::out_of_range when it has none.
  MidiStream& GetCurrentStream();

  void SetMutedTracks(const std::map<unsigned short, bool>& muted);
  virtual void MuteGroup(unsigned char group);
  virtual void UnmuteGroup(unsigned char group);
  virtual void MuteTrack(unsigned short track);
  virtual void UnmuteTrack(unsigned short track);
  virtual void UnmuteAll();

  // Every song's stream is built.
  bool IsLoaded();

 protected:
  // Builds the stream of one song; called on the loading thread, outside the lock.
  virtual MidiStream* CreateMidiStream(const qarn_midi::SongData& song) = 0;
  void StartLoadStreamsThread();
  // Idempotent; every subclass destructor calls it first.
  void StopLoadStreamsThread();

 private:
  void LoadStreams();

  std::mutex m_lock;
  const qarn_midi::ShowData& m_showData;
  bool m_loaded = false;
  bool m_loadingEnded = false;  // finished, stopped or failed: nothing more will come
  bool m_exiting = false;
  std::condition_variable m_streamAdded;
  std::thread m_loadingThread;
  std::map<std::string, std::shared_ptr<MidiStream>> m_streams;
  std::string m_currentSongNumber;
};
