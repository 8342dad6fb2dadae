/*
 * Carries out one blocking GET and passes on its body only after every check has succeeded. Both
 * public calls store the progress object first, because failures are reported through it, and then
 * hand the network work to Transfer_. A body that comes back is written to disk by Download or
 * moved to the caller by Fetch, and only then is completion reported. Transfer_ waits in a local
 * event loop that ends on the reply finishing, the time-out or the cancel flag, and afterwards
 * works out which of these applies.
 */
#include "networking_http/synchronous_downloader.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "kit/errors.h"
#include "networking_http/api_records.h"
#include "networking_http/bounded_reply.h"
#include "networking_http/link_policy.h"
#include "networking_http/network_settings.h"
#include "security/atomic_file.h"

namespace qarn::networking {
namespace {

// Downloaded show content is no secret on this machine (enciphered content stays
// enciphered); the key file beside it is what is kept private.
constexpr unsigned kFileMode = 0644;

// valueToKey gives null for a value that has no enumerator, hence the general name as a fallback.
// Code 1, for example, becomes "ConnectionRefusedError".
std::string ErrorName(QNetworkReply::NetworkError error) {
  const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return name != nullptr ? name : "NetworkError";
}

}  // namespace

// The setting is read once, here; changing it later does not affect a downloader that already
// exists.
SynchronousDownloader::SynchronousDownloader() : m_timeout(GetNetworkSettings().downloadTimeout) {}

SynchronousDownloader::SynchronousDownloader(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

SynchronousDownloader::~SynchronousDownloader() = default;
SynchronousDownloader::SynchronousDownloader(SynchronousDownloader&&) noexcept = default;
SynchronousDownloader& SynchronousDownloader::operator=(SynchronousDownloader&&) noexcept = default;

bool SynchronousDownloader::Download(const std::string& url, const std::string& path,
                                     std::unique_ptr<ProgressCallback> progress) {
  m_progress = std::move(progress);
  std::vector<uint8_t> body;
  if (!Transfer_(url, body))
    return false;
  try {
    // Only kit::IoError becomes a reported failure; any other exception leaves Download.
    qarn_sec::WriteFileAtomically(path, body, kFileMode);
  } catch (const kit::IoError&) {
    Fail_(0, "Failed to open output file");
    return false;
  }
  if (m_progress)
    m_progress->DownloadComplete();
  return true;
}

bool SynchronousDownloader::Fetch(const std::string& url, std::vector<uint8_t>& body,
                                  std::unique_ptr<ProgressCallback> progress) {
  m_progress = std::move(progress);
  std::vector<uint8_t> received;
  if (!Transfer_(url, received))
    return false;
  body = std::move(received);
  if (m_progress)
    m_progress->DownloadComplete();
  return true;
}

// The code and text are stored before the report, so they are already current while DownloadFailed
// runs.
void SynchronousDownloader::Fail_(int code, const std::string& text) {
  m_failureCode = code;
  m_failureText = text;
  if (m_progress)
    m_progress->DownloadFailed(code, text);
}

bool SynchronousDownloader::Transfer_(const std::string& url, std::vector<uint8_t>& body) {
  m_failureCode = 0;
  m_failureText.clear();
  m_cancelled = false;
  // A flag that is already set ends the call before the link is checked or a request is made.
  if (m_cancel && m_cancel->load()) {
    m_cancelled = true;
    return false;
  }
  const QUrl link = LinkFromText(url);
  if (!IsAllowedLink(link)) {
    Fail_(0, "Refused link");
    return false;
  }

  // Declared before the reply's owner, so on every return the reply is destroyed first and its
  // manager after it.
  QNetworkAccessManager manager;
  QNetworkRequest request(link);
  SetRedirectPolicy(request);
  QNetworkReply* reply = manager.get(request);
  // Deleted here: the event loop that would run a deleteLater may never come back.
  const std::unique_ptr<QNetworkReply> owner(reply);
  GuardRedirects(reply);

  if (m_progress) {
    // Qt passes the received count first, the callback takes the total first. Reports without a
    // positive total are dropped.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this](qint64 received, qint64 total) {
      if (total > 0)
        (*m_progress)(total, received, 0, 0);
    });
  }

  // One byte more than expected is already too many.
  BoundedReplyBody received(*reply, m_expectedSize >= 0 ? m_expectedSize : m_sizeLimit);

  bool timedOut = false;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer cancelPoll;
  if (m_cancel) {
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
      if (m_cancel->load())
        loop.quit();
    });
    cancelPoll.start(100);
  }
  timer.start(m_timeout);
  // A reply that has already finished will not emit finished again, so entering the loop would
  // only wait for a timer.
  if (!reply->isFinished())
    loop.exec(QEventLoop::ExcludeUserInputEvents);

  // A reply that finished just as the flag was set or the time ran out is still judged by its own
  // result.
  if (m_cancel && m_cancel->load() && !reply->isFinished()) {
    reply->abort();
    m_cancelled = true;
    return false;
  }

  if (timedOut && !reply->isFinished()) {
    reply->abort();
    Fail_(0, "Timeout Error");
    return false;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Checked before the transport error, because Qt also sets an error for HTTP failures: a 404
  // should be reported as 404, not as Qt's own code 203.
  if (status.isValid() && status.toInt() != 200) {
    Fail_(status.toInt(), "HTTP Response not success");
    return false;
  }
  if (received.Exceeded()) {
    Fail_(0, "Download larger than expected");
    return false;
  }
  if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
    Fail_(static_cast<int>(reply->error()), ErrorName(reply->error()));
    return false;
  }
  if (!received.Whole()) {
    Fail_(0, "Download cut short");
    return false;
  }
  const QByteArray& data = received.Body();
  // A known size of 0 is checked too, as only negative values mean unknown.
  if (m_expectedSize >= 0 && data.size() != m_expectedSize) {
    Fail_(0, "Download size not as expected");
    return false;
  }
  body.assign(data.begin(), data.end());
  return true;
}

}  // namespace qarn::networking
