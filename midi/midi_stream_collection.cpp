/*
 * Builds one stream per song on a worker thread and serves callers while that work still runs.
 * LoadStreams publishes finished streams under m_lock and signals m_streamAdded, on which
 * GetStream waits. The same lock guards the flags and the current song number, but building a
 * stream and muting its tracks happen outside it.
 */
#include "midi/midi_stream_collection.h"

#include "core/qarn_log_exception.h"
#include "kit/thread_names.h"

MidiStreamCollection::MidiStreamCollection(const qarn_midi::ShowData& showData) : m_showData(showData) {}

MidiStreamCollection::~MidiStreamCollection() { StopLoadStreamsThread(); }

void MidiStreamCollection::StartLoadStreamsThread() {
  // Needs m_loadingThread not to be joinable: assigning over a running std::thread calls
  // std::terminate.
  m_loadingThread = std::thread([this] {
    kit::threadNames.SetNameOfCurrentThread("run_load_streams");
    LoadStreams();
  });
}

void MidiStreamCollection::StopLoadStreamsThread() {
  {
    std::scoped_lock lock(m_lock);
    m_exiting = true;
  }
  // The lock is released before the join, because the loading thread takes it to read m_exiting.
  if (m_loadingThread.joinable())
    m_loadingThread.join();
}

void MidiStreamCollection::LoadStreams() {
  bool finished = false;
  try {
    // Set before the loop so that a show without songs counts as loaded; a stop or an exception
    // takes it back.
    finished = true;
    for (const auto& [number, song] : m_showData.GetSongs()) {
      {
        std::scoped_lock lock(m_lock);
        if (m_exiting) {
          finished = false;
          break;
        }
      }
      std::shared_ptr<MidiStream> stream(CreateMidiStream(*song));
      {
        std::scoped_lock lock(m_lock);
        m_streams[number] = std::move(stream);
      }
      m_streamAdded.notify_all();
    }
  } catch (...) {
    finished = false;
    QarnLogCurrentException(__FILE__, __LINE__);
  }
  // On every way out, so that no caller of GetStream waits for a stream that will
  // never come.
  {
    std::scoped_lock lock(m_lock);
    m_loaded = finished;
    m_loadingEnded = true;
  }
  m_streamAdded.notify_all();
}

bool MidiStreamCollection::IsLoaded() {
  std::scoped_lock lock(m_lock);
  return m_loaded;
}

MidiStream& MidiStreamCollection::GetStream(const std::string& songNumber) {
  MidiStream* stream = nullptr;
  {
    std::unique_lock lock(m_lock);
    // Set before the wait, so GetCurrentStream already refers to this song and throws until its
    // stream is stored.
    m_currentSongNumber = songNumber;
    m_streamAdded.wait(lock, [&] { return m_loadingEnded || m_streams.count(songNumber) != 0; });
    stream = m_streams.at(songNumber).get();
  }
  // Both resets run after the lock is released, so they don't hold up the loading thread.
  stream->ResetProgramChanges();
  stream->ResetMuteSettings();
  return *stream;
}

MidiStream& MidiStreamCollection::GetCurrentStream() {
  std::scoped_lock lock(m_lock);
  return *m_streams.at(m_currentSongNumber);
}

void MidiStreamCollection::SetMutedTracks(const std::map<unsigned short, bool>& muted) {
  GetCurrentStream().SetMutedTracks(muted);
}

void MidiStreamCollection::MuteGroup(unsigned char) {}

void MidiStreamCollection::UnmuteGroup(unsigned char) {}

void MidiStreamCollection::MuteTrack(unsigned short track) { GetCurrentStream().MuteTrack(track); }

void MidiStreamCollection::UnmuteTrack(unsigned short track) { GetCurrentStream().UnmuteTrack(track); }

void MidiStreamCollection::UnmuteAll() { GetCurrentStream().UnmuteAll(); }
