#pragma once
// The window that downloads the current show at start-up ("Downloading Show"): runs the
// show download on a thread of its own, shows its status and progress, lets the user
// cancel and shows a failure; the launcher opens the main window when it completes, is
// cancelled, fails and is acknowledged, or is closed.
//
// Threads: constructed, used and destroyed on the GUI thread. The download thread and
// the download's file threads call the callbacks; their bookkeeping is under one mutex
// (DownloadProgress), and the signals, queued to the window, are posted in the order
// the bookkeeping took the reports (a second mutex around each report and its post).
// downloadError is a plain queued signal carrying its text, so the download thread
// never waits for the GUI thread and the destructor can always join it: it sets the
// cancel flag, which the download polls, and joins.

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "app/content/progress/download_progress.h"
#include "app/shell/qml_controller.h"
#include "core/api_credential.h"
#include "core/product_type.h"
#include "networking/show_info.h"
#include "networking_http/download_callbacks.h"
#include "networking_http/download_plan.h"

class QQmlEngine;

namespace qarn::qt {

class ShowDownloaderController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ShowDownloader.qml";

  // The show download (qarn_download::PerformShowDownload by default): credential,
  // callbacks, cancel flag, data root, product type, plan.
  using DownloadFunction = std::function<qarn::ShowInfo(
      const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks>, std::atomic<bool>*, std::string,
      core::ProductType, DownloadPlan*)>;

  ShowDownloaderController(QQmlEngine* engine, QObject* parent, core::ProductType productType,
                           DownloadFunction download = {}, content::DownloadProgress::Clock clock = {});
  ~ShowDownloaderController() override;

  // Downloads the plan's files into the show folder under `dataRoot` (the folder that
  // holds the show folder) on the download thread; a running download is joined first.
  void startDownload(const std::string& customerName, const std::string& showName, const std::string& dataRoot,
                     const core::ApiCredential& credential, DownloadPlan plan);

  // The show the last download brought (empty before, and after a cancelled one).
  qarn::ShowInfo showRecord() const;
  std::string statusText() const { return m_progress.Status(); }
  bool cancelRequested() const { return m_cancel.load(); }

  // Any thread: the download's status text and one file's progress.
  void StatusMessage(const std::string& text);
  void ReportProgress(const std::string& name, std::uint64_t received, std::uint64_t total);

 signals:
  // Byte counts as doubles: QML numbers, exact far beyond 4 GiB.
  void progressChanged(double bytesReceived, double total);
  void totalProgressChanged(double bytesReceived, double total);
  void downloadError(QString msg);
  void downloadComplete();
  void statusChanged(QString status);
  void Closing();
  void Cancelled();

 public slots:
  void Cancel_();
  void ErrorAcknowledged_();

 private:
  void run_(std::string dataRoot, core::ApiCredential credential, DownloadPlan plan);
  void reportError_(const std::string& text);
  void setWindowVisible_(bool visible);

  // Keeps the posted status and progress signals in the order of the bookkeeping.
  std::mutex m_emitMutex;
  content::DownloadProgress m_progress;
  DownloadFunction m_download;
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  mutable std::mutex m_recordMutex;
  qarn::ShowInfo m_showRecord;
  core::ProductType m_productType;
};

}  // namespace qarn::qt
