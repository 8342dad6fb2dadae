#pragma once
// The background decoding of one song's audio file, and the thread that frees the
// contents the audio player no longer needs.
//
// A loader record owns its thread and, until the player takes it, the decoded
// content. Its callback runs on the loader thread once loading has ended; the
// thread touches nothing of the record after the callback returns, because the
// callback may detach the thread and destroy the record. Whether the record is
// destroyed by the callback or by a thread that joins it is decided by the joined
// flag: a joiner sets it (under the player's mutex, while the record is still
// listed), and then it alone destroys the record.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_sample_content.h"

enum class FileLoaderErrorId {
  none = 0,
  decode_error,   // qarn_audio::OggVorbisDecodeError
  content_error,  // qarn_audio::AudioSampleContentError
  audio_error,    // qarn_audio::QARNAudioError
  other_error,    // anything else
};

// Rethrows a recorded loader error on the calling thread as the type it was caught as.
[[noreturn]] void ThrowFileLoaderError(FileLoaderErrorId id, const std::string& reason);

class FileLoaderData {
 public:
  using Callback = std::function<void(FileLoaderData*)>;

  FileLoaderData(std::string songNumber, std::string path, std::string keyPath, Callback callback, void* userData);
  FileLoaderData(const FileLoaderData&) = delete;
  FileLoaderData& operator=(const FileLoaderData&) = delete;
  virtual ~FileLoaderData();

  // Null until loaded, and after the content has been taken.
  std::unique_ptr<qarn_audio::AudioSampleContent>& AudioContent() { return m_content; }
  const std::string& SongNumber() const { return m_songNumber; }
  void* UserData() const { return m_userData; }
  std::thread& GetThread() { return m_thread; }
  bool GetErrorOccurred() const { return m_errorOccurred; }
  FileLoaderErrorId GetErrorId() const { return m_errorId; }
  const std::string& GetErrorReason() const { return m_errorReason; }
  bool GetJoined();
  void SetJoined(bool joined);
  void Join();

 private:
  friend void FileLoaderThread(FileLoaderData* data);
  friend FileLoaderData* StartFileLoaderThread(const std::string&, const std::string&, const std::string&,
                                               FileLoaderData::Callback, void*);
  void Load();

  std::mutex m_mutex;
  const std::string m_songNumber;
  const std::string m_path;
  const std::string m_keyPath;
  const Callback m_callback;
  void* const m_userData;
  std::unique_ptr<qarn_audio::AudioSampleContent> m_content;
  std::thread m_thread;
  bool m_joined = false;
  bool m_errorOccurred = false;
  FileLoaderErrorId m_errorId = FileLoaderErrorId::none;
  std::string m_errorReason;
};

// A new record whose thread already decodes the file ("file_loader<song number>").
FileLoaderData* StartFileLoaderThread(const std::string& songNumber, const std::string& path,
                                      const std::string& keyPath, FileLoaderData::Callback callback, void* userData);
void FileLoaderThread(FileLoaderData* data);

class AudioPlayer;

// The content deleter's record: every second, while running, it calls the callback
// with the player. Stop ends the thread at once instead of at the next round.
struct AudioContentDeleterThreadData {
  std::mutex mutex;
  std::function<void(AudioPlayer*)> callback;
  AudioPlayer* player = nullptr;
  std::atomic<bool> running{true};
  std::condition_variable wake;

  void Stop();
};

// Starts the deleter thread ("AudioContentDeleter") into `thread`.
std::unique_ptr<AudioContentDeleterThreadData> StartAudioContentDeleterThread(
    std::function<void(AudioPlayer*)> callback, AudioPlayer* player, std::thread& thread);
