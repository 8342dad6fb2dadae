/*
 * Decodes a song's audio on a thread of its own, and runs a second thread that calls back into the
 * player at intervals. The loader thread turns whatever the decoding throws into an id and a text
 * on its record, then hands the record to the callback; ThrowFileLoaderError later turns that pair
 * back into an exception elsewhere. The deleter thread works on a record it does not own, so the
 * order at the end is Stop, join, then destroying the record.
 */
#include "corvane/file_loader.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "audio/audio_errors.h"
#include "core/qarn_log_exception.h"
#include "kit/format.h"
#include "kit/thread_names.h"

void ThrowFileLoaderError(FileLoaderErrorId id, const std::string& reason) {
  switch (id) {
    case FileLoaderErrorId::decode_error:
      throw qarn_audio::OggVorbisDecodeError(reason);
    case FileLoaderErrorId::content_error:
      throw qarn_audio::AudioSampleContentError(reason);
    case FileLoaderErrorId::audio_error:
      throw qarn_audio::QARNAudioError(reason);
    case FileLoaderErrorId::other_error:
      throw std::runtime_error(reason);
    // FileLoaderErrorId::none lands here too, so call this only for a record whose error did
    // occur.
    default:
      throw std::logic_error(kit::format("Unknown FileLoader exception: %s", reason.c_str()));
  }
}

FileLoaderData::FileLoaderData(std::string songNumber, std::string path, std::string keyPath, Callback callback,
                               void* userData)
    : m_songNumber(std::move(songNumber)),
      m_path(std::move(path)),
      m_keyPath(std::move(keyPath)),
      m_callback(std::move(callback)),
      m_userData(userData) {}

FileLoaderData::~FileLoaderData() = default;

bool FileLoaderData::GetJoined() {
  std::scoped_lock lock(m_mutex);
  return m_joined;
}

void FileLoaderData::SetJoined(bool joined) {
  std::scoped_lock lock(m_mutex);
  m_joined = joined;
}

void FileLoaderData::Join() {
  if (m_thread.joinable())
    m_thread.join();
}

void FileLoaderData::Load() { m_content = qarn_audio::CreateAudioSampleContent(m_path, m_keyPath); }

FileLoaderData* StartFileLoaderThread(const std::string& songNumber, const std::string& path,
                                      const std::string& keyPath, FileLoaderData::Callback callback, void* userData) {
  auto* data = new FileLoaderData(songNumber, path, keyPath, std::move(callback), userData);
  data->m_thread = std::thread(FileLoaderThread, data);
  return data;
}

void FileLoaderThread(FileLoaderData* data) {
  kit::threadNames.SetNameOfCurrentThread(kit::format("file_loader%s", data->SongNumber().c_str()));
  // Handlers are tried in order: std::exception must stay after the audio types, or it would take
  // those derived from it and lose their id. Nothing may leave a thread function, as that ends the
  // program.
  try {
    data->Load();
  } catch (const qarn_audio::OggVorbisDecodeError& error) {
    data->m_errorId = FileLoaderErrorId::decode_error;
    data->m_errorReason = error.what();
  } catch (const qarn_audio::AudioSampleContentError& error) {
    data->m_errorId = FileLoaderErrorId::content_error;
    data->m_errorReason = error.what();
  } catch (const qarn_audio::QARNAudioError& error) {
    data->m_errorId = FileLoaderErrorId::audio_error;
    data->m_errorReason = error.what();
  } catch (const std::exception& error) {
    data->m_errorId = FileLoaderErrorId::other_error;
    data->m_errorReason = error.what();
  } catch (...) {
    data->m_errorId = FileLoaderErrorId::other_error;
    data->m_errorReason = "Unknown exception";
  }
  data->m_errorOccurred = data->m_errorId != FileLoaderErrorId::none;
  // The callback may destroy the record: nothing of it is used after this call.
  const FileLoaderData::Callback callback = data->m_callback;
  // The call goes through the local copy because destroying the record also destroys m_callback,
  // which would then be the function still running. For the same reason a failure here is only
  // logged, not stored.
  try {
    callback(data);
  } catch (const std::exception& error) {
    QarnLogException(error.what(), __FILE__, __LINE__);
  } catch (...) {
    QarnLogException("Unknown exception.", __FILE__, __LINE__);
  }
}

void AudioContentDeleterThreadData::Stop() {
  {
    // The flag is atomic, yet it changes under the mutex: otherwise the notification could fall
    // between the waiter's check and its sleep, and be lost for up to a second.
    std::scoped_lock lock(mutex);
    running = false;
  }
  wake.notify_all();
}

namespace {

void AudioContentDeleterThread(AudioContentDeleterThreadData* data) {
  kit::threadNames.SetNameOfCurrentThread("AudioContentDeleter");
  // The try encloses the loop, so a callback that throws ends the rounds for good.
  try {
    for (;;) {
      {
        std::unique_lock lock(data->mutex);
        // The wait comes first, so the first callback runs a second after the start. The lock is
        // released before the callback, so Stop need not wait for it.
        data->wake.wait_for(lock, std::chrono::milliseconds(1000), [data] { return !data->running.load(); });
      }
      if (!data->running)
        return;
      data->callback(data->player);
    }
  } catch (const std::exception& error) {
    QarnLogException(error.what(), __FILE__, __LINE__);
  } catch (...) {
    QarnLogException("Unknown exception.", __FILE__, __LINE__);
  }
}

}  // namespace

std::unique_ptr<AudioContentDeleterThreadData> StartAudioContentDeleterThread(
    std::function<void(AudioPlayer*)> callback, AudioPlayer* player, std::thread& thread) {
  auto data = std::make_unique<AudioContentDeleterThreadData>();
  data->callback = std::move(callback);
  data->player = player;
  // The fields are set before this, since the thread reads them without the lock. `thread` must
  // not be joinable, or the assignment terminates the program.
  thread = std::thread(AudioContentDeleterThread, data.get());
  return data;
}
