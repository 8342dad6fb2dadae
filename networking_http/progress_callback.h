#pragma once
// The progress object of one download: it counts and times the download, prints a
// one-line summary when it completes, and forwards progress and failures to the
// caller's DownloadCallbacks. Copies share one metrics record and its mutex; the mutex
// guards the metrics only, and callbacks run outside it on the downloading thread.

#include <cstdint>
#include <locale>
#include <memory>
#include <mutex>
#include <string>

#include "networking_http/download_callbacks.h"

namespace qarn::networking {

class ProgressCallback {
 public:
  // Digits grouped in threes with "," (1,048,576), for the summary line only.
  class comma_numpunct : public std::numpunct<char> {
   protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };

  // `name` names the download in reports (the show download uses the destination
  // path; never a link). The start time is now.
  explicit ProgressCallback(const std::string& name);
  ProgressCallback(const ProgressCallback& other) = default;
  ProgressCallback& operator=(const ProgressCallback& other) = default;
  virtual ~ProgressCallback() = default;

  void SetGuiCallback(std::shared_ptr<DownloadCallbacks> callbacks);

  // One progress report of the transfer (counts in bytes); returns 0.0.
  double operator()(int64_t total, int64_t received, int64_t upTotal, int64_t upNow);

  virtual void DownloadFailed(int code, const std::string& text);
  virtual void DownloadComplete();

  DownloadMetrics GetMetrics() const;
  const std::string& GetName() const { return m_name; }

 protected:
  // A hook for derived classes; called after every progress report.
  virtual void DataCallback_(int64_t total, int64_t received, int64_t upTotal, int64_t upNow);

 private:
  std::string m_name;
  int m_verbosity = 1;
  std::shared_ptr<DownloadMetrics> m_metrics;
  std::shared_ptr<std::mutex> m_mutex;
  std::shared_ptr<DownloadCallbacks> m_callbacks;
};

}  // namespace qarn::networking
