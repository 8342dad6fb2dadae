/*
 * Turns each API call into one blocking HTTP exchange. A public call gathers its parameters and
 * passes them with an endpoint to Call_, which stops at an empty base or builds the escaped URL
 * for PerformRequest_. There the link is checked, the request is sent and a local event loop runs
 * until the reply finishes or is aborted. A reply reaches the caller's result only after the size,
 * deadline, status and completeness checks, and SetMessage then parses the record when the status
 * is 200. Credentials are sent as last stored, so they must be set before the calls that need
 * them.
 */
#include "networking_http/network_api_interface.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "kit/cout_buffer.h"
#include "networking_http/bounded_reply.h"
#include "networking_http/link_policy.h"
#include "networking_http/network_settings.h"

namespace qarn::networking {

const int NetworkApiInterface::API_SUCCESS = 200;
const int NetworkApiInterface::API_BAD_REQUEST = 400;
const int NetworkApiInterface::API_UNAUTHORIZED = 401;

// ParseMessage_ is virtual, so a RequestResult<T> that Call_ knows only by its base still fills
// its own record. With `parse` false the record is not touched.
void NetworkApiInterface::RequestResultBase::SetMessage(const std::string& text, bool parse) {
  m_message = text;
  if (parse)
    ParseMessage_();
}

NetworkApiInterface::NetworkApiInterface() : m_baseUrl(GetNetworkSettings().apiBaseUrl) {}

NetworkApiInterface::NetworkApiInterface(const std::string& baseUrl) : m_baseUrl(baseUrl) {}

void NetworkApiInterface::SetApiCredentials(const ApiCredential& credential, ProductType type) {
  m_credential = credential;
  m_productType = type;
}

void NetworkApiInterface::SetApiCredentials(const ApiCredential& credential, const ApiCredential& editorCode,
                                            ProductType type) {
  m_credential = credential;
  m_editorCode = editorCode;
  m_productType = type;
}

NetworkApiInterface::RequestResult<FileInfoList> NetworkApiInterface::GetAllShowFiles() const {
  RequestResult<FileInfoList> result;
  Call_(m_baseUrl, "getallshowfiles", GetStandardParams_(false), result, POST);
  return result;
}

NetworkApiInterface::RequestResult<FileInfoList> NetworkApiInterface::GetAllCorvaneFiles() const {
  RequestResult<FileInfoList> result;
  Call_(m_baseUrl, "getcorvanefiles", GetStandardParams_(false), result, POST);
  return result;
}

NetworkApiInterface::RequestResult<ChangelogInfoList> NetworkApiInterface::GetAvailableLogs() const {
  RequestResult<ChangelogInfoList> result;
  Call_(m_baseUrl, "getavailablelogs", GetStandardParams_(false), result, POST);
  return result;
}

NetworkApiInterface::RequestResult<ChangelogFullInfo> NetworkApiInterface::GetChangelogLinkByVersion(
    uint8_t major, uint8_t minor) const {
  auto params = GetStandardParams_(false);
  params["major_version"] = std::to_string(major);
  params["minor_version"] = std::to_string(minor);
  RequestResult<ChangelogFullInfo> result;
  Call_(m_baseUrl, "getchangeloglinkbyversion", params, result, POST);
  return result;
}

NetworkApiInterface::RequestResult<ChangelogInfo> NetworkApiInterface::GetLatestLog() const {
  RequestResult<ChangelogInfo> result;
  Call_(m_baseUrl, "getlatestlog", GetStandardParams_(false), result, POST);
  return result;
}

NetworkApiInterface::RequestResult<ShowInfo> NetworkApiInterface::GetShowInfo() const {
  RequestResult<ShowInfo> result;
  Call_(m_baseUrl, "getshowinfo", GetStandardParams_(false), result, POST);
  return result;
}

NetworkApiInterface::RequestResult<UploadResult> NetworkApiInterface::SendChangelogByVersion(
    const qarn::core::DataVector& log, uint8_t major, uint8_t minor) const {
  // True adds the editor code. The version keys below have their words the other way round from
  // those in GetChangelogLinkByVersion, so the two parameter sets cannot be shared.
  auto params = GetStandardParams_(true);
  params["version_major"] = std::to_string(major);
  params["version_minor"] = std::to_string(minor);
  RequestResult<UploadResult> result;
  Call_(m_baseUrl, "sendchangelogbyversion", params, result, POST, log.data(), log.size());
  return result;
}

NetworkApiInterface::RequestResultBase NetworkApiInterface::Test() const {
  RequestResultBase result;
  // The test base is read from the settings at each call, unlike m_baseUrl, which is fixed when
  // the client is made.
  Call_(GetNetworkSettings().testBaseUrl, "test", {{"hash", m_credential.ToHex()}}, result, GET);
  return result;
}

std::string NetworkApiInterface::Escape(const std::string& text) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Made unsigned before the shift: where char is signed, a byte above 0x7F would give a
    // negative index into kDigits. The UTF-8 bytes C3 A9 become "%C3%A9", and a space becomes
    // "%20".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(kDigits[byte >> 4]);
      escaped.push_back(kDigits[byte & 0x0f]);
    }
  }
  return escaped;
}

// Keys and values are escaped but the base is taken as it is. The map is walked in key order, so
// type "a b" and hash "ff" on endpoint "test" give base + "/test?hash=ff&type=a%20b"; an empty map
// leaves no "?".
std::string NetworkApiInterface::ConstructUrl_(const std::string& base, const std::string& endpoint,
                                               const std::map<std::string, std::string>& params) const {
  std::string url = base + "/" + Escape(endpoint);
  char separator = '?';
  for (const auto& [key, value] : params) {
    url += separator;
    url += Escape(key) + "=" + Escape(value);
    separator = '&';
  }
  return url;
}

std::string NetworkApiInterface::ConstructUrl_(const std::string& endpoint,
                                               const std::map<std::string, std::string>& params) const {
  return ConstructUrl_(m_baseUrl, endpoint, params);
}

std::map<std::string, std::string> NetworkApiInterface::GetStandardParams_(bool editorCall) const {
  // Built anew for each request, because the timestamp is the current time in whole seconds.
  std::map<std::string, std::string> params{
      {"hash", m_credential.ToHex()},
      {"type", qarn::core::ProductTypeToString(m_productType)},
      {"timestamp", GetTimestampStr_()},
  };
  if (editorCall) {
    if (m_editorCode.empty())
      throw std::runtime_error("Editor call made without including Editor Code.");
    params["director_code"] = m_editorCode.ToHex();
  }
  return params;
}

std::string NetworkApiInterface::GetTimestampStr_() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void NetworkApiInterface::Call_(const std::string& base, const std::string& endpoint,
                                const std::map<std::string, std::string>& params, RequestResultBase& result,
                                RequestMethod method, const uint8_t* body, size_t bodySize) const {
  // Cleared before the offline return, so a reused result does not keep the status and text of an
  // earlier call.
  result.SetStatusCode(0);
  result.SetMessage({}, false);
  if (base.empty())
    return;  // offline
  PerformRequest_(ConstructUrl_(base, endpoint, params), result, method, body, bodySize);
}

void NetworkApiInterface::PerformRequest_(const std::string& url, RequestResultBase& result, RequestMethod method,
                                          const uint8_t* body, size_t bodySize) const {
  result.SetStatusCode(0);
  result.SetMessage({}, false);
  // The check and the request below use this same parsed QUrl, so the link that was judged is the
  // link that is sent.
  const QUrl link = LinkFromText(url);
  std::string refusal;
  if (!IsAllowedLink(link, &refusal)) {
    kit::CoutBuffer() << "WARNING: show server request not sent: " << refusal << kit::endl;
    return;
  }

  // One copy serves the whole call, so a change of settings on another thread cannot alter its
  // time-outs midway.
  const NetworkSettings settings = GetNetworkSettings();
  // Must be declared before the reply's owner. The reply is a child of the manager, so it has to
  // be deleted first; in the other order the manager would delete it and the owner would then
  // delete it again.
  QNetworkAccessManager manager;
  QNetworkRequest request(link);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
  request.setTransferTimeout(static_cast<int>(settings.apiTimeout.count()));
  SetRedirectPolicy(request);

  QNetworkReply* reply = nullptr;
  if (method == POST) {
    QByteArray data;
    if (body != nullptr && bodySize != 0)
      data = QByteArray(reinterpret_cast<const char*>(body), static_cast<qsizetype>(bodySize));
    reply = manager.post(request, data);
  } else {
    reply = manager.get(request);
  }
  // Deleted here: the event loop that would run a deleteLater may never come back.
  const std::unique_ptr<QNetworkReply> owner(reply);
  GuardRedirects(reply);
  // Set up before the event loop runs, so that the body is watched from the start, and declared
  // after the owner, so that it is destroyed before the reply it was given.
  BoundedReplyBody received(*reply, kMaxReplyBytes);

  // The idle time-out above ends a silent server; this ends one that drips.
  bool pastDeadline = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  // abort() makes the reply emit finished, which quits the loop below. The flag is what later
  // tells this ending from a transport error.
  QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
    pastDeadline = true;
    reply->abort();
  });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(settings.apiCallDeadline);
  // A reply that has already finished will not emit the signal again, and exec would then wait
  // with nothing left to quit it. Leaving out user input keeps clicks and keys from starting other
  // work while a GUI thread waits here; timers and network events still run.
  if (!reply->isFinished())
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  deadline.stop();

  // Anything but a whole reply is no reply: status 0, no text, no record.
  if (received.Exceeded()) {
    kit::CoutBuffer() << "WARNING: show server reply dropped: larger than " << kMaxReplyBytes << " bytes" << kit::endl;
    return;
  }
  if (pastDeadline) {
    kit::CoutBuffer() << "WARNING: show server reply dropped: not complete after " << settings.apiCallDeadline.count()
                      << " ms" << kit::endl;
    return;
  }
  // There is no status when the reply ended before any response headers came. The size and
  // deadline tests stand before this one, and the completeness test after it, because a reply cut
  // short can still carry the 200 of its headers.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid())
    return;
  if (!received.Whole()) {
    kit::CoutBuffer() << "WARNING: show server reply dropped: the transfer broke off" << kit::endl;
    return;
  }
  const int code = status.toInt();
  const QByteArray& text = received.Body();
  result.SetStatusCode(code);
  // Other statuses, such as 401, keep their text for the caller but are not parsed, so they bring
  // no record.
  result.SetMessage(std::string(text.constData(), static_cast<size_t>(text.size())), code == API_SUCCESS);
}

}  // namespace qarn::networking
