/*
 * Measures one download and reports on it. Construction takes the start time, each call of the
 * object updates the counts and passes the report on, and DownloadComplete or DownloadFailed
 * closes the download with a message. The metrics are locked only while they are read or changed,
 * so a slow callback or output does not hold up GetMetrics.
 */
#include "networking_http/progress_callback.h"

#include <chrono>
#include <iomanip>
#include <sstream>

#include "kit/cout_buffer.h"

namespace qarn::networking {
namespace {

// Dividing by 1000.0 keeps the fraction: 1500 ms gives 1.5.
double SecondsSinceEpoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) / 1000.0;
}

}  // namespace

ProgressCallback::ProgressCallback(const std::string& name)
    : m_name(name), m_metrics(std::make_shared<DownloadMetrics>()), m_mutex(std::make_shared<std::mutex>()) {
  m_metrics->startTime = SecondsSinceEpoch();
}

void ProgressCallback::SetGuiCallback(std::shared_ptr<DownloadCallbacks> callbacks) {
  m_callbacks = std::move(callbacks);
}

double ProgressCallback::operator()(int64_t total, int64_t received, int64_t upTotal, int64_t upNow) {
  {
    std::scoped_lock lock(*m_mutex);
    ++m_metrics->callbackCount;
    if (m_verbosity >= 3) {
      kit::CoutBuffer() << "Callback (" << m_metrics->callbackCount << ") " << total << '\t' << received << kit::endl;
    }
    // The count is the running total of the transfer, so it replaces the last one instead of being
    // added to it.
    m_metrics->bytesReceived = received;
  }
  if (m_callbacks && m_callbacks->progressCallback) {
    m_callbacks->progressCallback(m_name, static_cast<uint64_t>(received), static_cast<uint64_t>(total));
  }
  DataCallback_(total, received, upTotal, upNow);
  return 0.0;
}

void ProgressCallback::DownloadComplete() {
  // The summary is formatted from a copy, so the lock is free again before any text is built or
  // written.
  DownloadMetrics metrics;
  {
    std::scoped_lock lock(*m_mutex);
    m_metrics->endTime = SecondsSinceEpoch();
    m_metrics->duration = m_metrics->endTime - m_metrics->startTime;
    metrics = *m_metrics;
  }
  if (m_verbosity > 0) {
    // Formatted in a stream of its own: the grouping and precision must not leak into
    // standard output, which every thread of the process shares.
    std::ostringstream line;
    // The locale takes ownership of the facet and deletes it with its last copy, so there is no
    // matching delete.
    line.imbue(std::locale(std::locale::classic(), new comma_numpunct));
    const double bytes = static_cast<double>(metrics.bytesReceived);
    line << "[" << m_name << "] Download Complete: callbacks: " << metrics.callbackCount
         << " totalDownload: " << bytes / 1024 / 1024 << " time: " << metrics.duration << " Down Mbps: ";
    // The times come from the wall clock: a download within one millisecond lasts 0, and a clock
    // set back gives a negative duration. Both print "-". As an example, 10,485,760 bytes in 4 s
    // give 20.
    if (metrics.duration > 0)
      line << std::setprecision(2) << bytes / metrics.duration * 8 / 1024 / 1024;
    else
      line << "-";
    kit::WriteLine(line.str());
  }
}

// The metrics stay as they are: a failure sets neither end time nor duration.
void ProgressCallback::DownloadFailed(int code, const std::string& text) {
  const std::string message = "Download failed with code " + std::to_string(code) + ": " + text;
  if (m_callbacks && m_callbacks->failureCallback)
    m_callbacks->failureCallback(message);
  if (m_verbosity > 0)
    kit::WriteLine(message);
}

DownloadMetrics ProgressCallback::GetMetrics() const {
  std::scoped_lock lock(*m_mutex);
  return *m_metrics;
}

void ProgressCallback::DataCallback_(int64_t, int64_t, int64_t, int64_t) {}

}  // namespace qarn::networking
