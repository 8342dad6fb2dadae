/*
 * Starts and joins one thread under a mutex, so concurrent calls cannot start or join it twice.
 */
#include "sfx/sfx_worker.h"

namespace qarn::audio {

SfxWorker::~SfxWorker() { Finish(); }

void SfxWorker::Finish() {
  // Set before locking, so a Join already blocked while holding the mutex can still end.
  RequestStop();
  std::scoped_lock lock(m_mutex);
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void SfxWorker::Start() {
  std::scoped_lock lock(m_mutex);
  if (!m_thread.joinable()) {
    m_thread = std::thread([this] { Run(); });
  }
}

bool SfxWorker::IsJoinable() {
  std::scoped_lock lock(m_mutex);
  return m_thread.joinable();
}

void SfxWorker::Join() {
  std::scoped_lock lock(m_mutex);
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

}  // namespace qarn::audio
