#include "app/content/show_downloader_controller.h"

#include <QQmlEngine>
#include <QVariant>

#include <exception>
#include <iostream>

#include "networking_http/show_download.h"

namespace qarn::qt {

ShowDownloaderController::ShowDownloaderController(QQmlEngine* engine, QObject* parent, core::ProductType productType,
                                                   DownloadFunction download, content::DownloadProgress::Clock clock)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent),
      m_progress(std::move(clock)),
      m_download(download ? std::move(download) : DownloadFunction(&qarn_download::PerformShowDownload)),
      m_productType(productType) {
  setWindowVisible_(true);
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  connect(window, SIGNAL(cancel()), this, SLOT(Cancel_()));
  connect(window, SIGNAL(downloadErrorAcknowledged()), this, SLOT(ErrorAcknowledged_()));
  connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(Closing()));
  // Queued: these are emitted on the download threads and reach the window on its own.
  connect(this, SIGNAL(statusChanged(QString)), window, SIGNAL(statusChanged(QString)), Qt::QueuedConnection);
  connect(this, SIGNAL(downloadError(QString)), window, SIGNAL(downloadError(QString)), Qt::QueuedConnection);
  connect(this, SIGNAL(totalProgressChanged(double, double)), window, SIGNAL(totalProgressChanged(double, double)),
          Qt::QueuedConnection);
  connect(this, SIGNAL(progressChanged(double, double)), window, SIGNAL(progressChanged(double, double)),
          Qt::QueuedConnection);
}

ShowDownloaderController::~ShowDownloaderController() {
  if (m_thread.joinable()) {
    m_cancel = true;
    m_thread.join();
  }
}

void ShowDownloaderController::setWindowVisible_(bool visible) {
  // Posted to this controller's (the GUI) thread; dropped if the controller goes first.
  QMetaObject::invokeMethod(
      this,
      [this, visible] {
        if (QObject* window = qmlObject()) {
          window->setProperty("visible", visible);
        }
      },
      Qt::QueuedConnection);
}

void ShowDownloaderController::startDownload(const std::string& customerName, const std::string& showName,
                                             const std::string& dataRoot, const core::ApiCredential& credential,
                                             DownloadPlan plan) {
  // The names serve the server account's handling, which the record already holds.
  (void)customerName;
  (void)showName;
  if (m_thread.joinable()) {
    m_thread.join();
  }
  m_thread = std::thread(&ShowDownloaderController::run_, this, dataRoot, credential, std::move(plan));
}

qarn::ShowInfo ShowDownloaderController::showRecord() const {
  std::scoped_lock lock(m_recordMutex);
  return m_showRecord;
}

void ShowDownloaderController::StatusMessage(const std::string& text) {
  std::scoped_lock order(m_emitMutex);
  m_progress.SetStatus(text);
  emit statusChanged(QString::fromStdString(text));
}

void ShowDownloaderController::ReportProgress(const std::string& name, std::uint64_t received, std::uint64_t total) {
  // Reports are posted in the order the bookkeeping took them, or the window could end
  // on an older sum. Lock order: this, then the bookkeeping's own; under it only the
  // queued signals are posted, which never wait for the GUI thread.
  std::scoped_lock order(m_emitMutex);
  const content::ProgressUpdate update = m_progress.Report(name, received, total);
  if (update.file) {
    emit progressChanged(static_cast<double>(update.received), static_cast<double>(update.total));
  }
  if (update.overall) {
    emit totalProgressChanged(static_cast<double>(update.sum), static_cast<double>(update.planTotal));
  }
}

void ShowDownloaderController::reportError_(const std::string& text) {
  // The text travels as a copy; the hide is queued after it, so the error shows first.
  emit downloadError(QString::fromStdString(text));
  setWindowVisible_(false);
}

void ShowDownloaderController::run_(std::string dataRoot, core::ApiCredential credential, DownloadPlan plan) {
  auto callbacks = std::make_shared<networking::DownloadCallbacks>();
  callbacks->statusCallback = [this](std::string text) { StatusMessage(text); };
  callbacks->failureCallback = [this](std::string text) { StatusMessage(text); };
  callbacks->progressCallback = [this](std::string name, uint64_t received, uint64_t total) {
    ReportProgress(name, received, total);
  };
  callbacks->totalSizeCallback = [this](long total) { m_progress.SetPlanTotal(total > 0 ? static_cast<uint64_t>(total) : 0); };
  callbacks->errorCallback = [this](std::string text) { reportError_(text); };
  try {
    qarn::ShowInfo record = m_download(credential, callbacks, &m_cancel, dataRoot, m_productType, &plan);
    const bool empty = record.Empty();
    {
      std::scoped_lock lock(m_recordMutex);
      m_showRecord = std::move(record);
    }
    if (empty) {
      Cancel_();
    } else {
      emit downloadComplete();
    }
  } catch (const qarn_download::DownloadException& e) {
    reportError_(e.what());
  } catch (const std::exception& e) {
    std::cerr << "An error occured: " << e.what() << std::endl;
    reportError_(e.what());
    StatusMessage("Error!");
  }
}

void ShowDownloaderController::Cancel_() {
  setWindowVisible_(false);
  m_cancel = true;
  emit Cancelled();
}

void ShowDownloaderController::ErrorAcknowledged_() { emit downloadComplete(); }

}  // namespace qarn::qt
