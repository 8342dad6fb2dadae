#pragma once
// The client of the show server's HTTP API: it builds each request from the base URL,
// an endpoint and the query parameters, adds the caller's credentials, sends it with
// Qt Network and blocks the calling thread in a local event loop until the reply has
// arrived, then hands back the HTTP status, the reply text and, for a 200 reply that
// reads as the expected JSON, the parsed record.
//
// Safety: an empty base URL means offline (status 0 at once, nothing sent); links
// that are not https (http only to literal loopback) are refused the same way with
// one log line naming the scheme; certificate errors are never ignored; redirects are
// followed only to links the same rule allows. Credentials travel in the query
// because the server fixes the parameters, so request URLs are never logged nor put
// into any error text. Every call gives up with status 0 after the time-out of
// NetworkSettings without a byte from the server, when the whole call passes the
// settings' call deadline, or when the reply passes kMaxReplyBytes, so neither a dead
// nor a dripping nor an endless server can freeze a caller or fill its memory. A
// reply that broke off (a transport error, fewer bytes than announced) gives status
// 0 too, never a 200 with half a body.
//
// Threads: each call owns its network access manager and event loop, so it may be
// made from the GUI thread or a worker thread (a QCoreApplication must exist). One
// client object is used by one thread at a time.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/api_credential.h"
#include "core/data_vector.h"
#include "core/product_type.h"
#include "networking_http/api_records.h"

namespace qarn::networking {

using qarn::core::ApiCredential;
using qarn::core::ProductType;

class NetworkApiInterface {
 public:
  static const int API_SUCCESS;
  static const int API_BAD_REQUEST;
  static const int API_UNAUTHORIZED;
  // The longest reply body a call takes (replies are lists of a show's files and
  // versions, far smaller); a longer one is abandoned as soon as it passes this.
  static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

  // 1 sends a POST, anything else a GET.
  enum RequestMethod { GET = 0, POST = 1 };

  class RequestResultBase {
   public:
    RequestResultBase() = default;
    RequestResultBase(const RequestResultBase&) = default;
    RequestResultBase(RequestResultBase&&) = default;
    RequestResultBase& operator=(const RequestResultBase&) = default;
    RequestResultBase& operator=(RequestResultBase&&) = default;
    virtual ~RequestResultBase() = default;

    // The reply's HTTP status; 0 when none arrived (offline, refused link, no server,
    // transport or certificate error, time-out) and before the request.
    int GetStatusCode() const { return m_statusCode; }
    void SetStatusCode(int status) { m_statusCode = status; }
    // Stores the reply body and, when `parse` is true, reads the record from it.
    void SetMessage(const std::string& text, bool parse);
    // The reply body as text, byte for byte (may be empty).
    std::string GetMessageString() const { return m_message; }

   protected:
    virtual void ParseMessage_() {}

    int m_statusCode = 0;
    std::string m_message;
  };

  // A result with the record of type T, present only after a 200 reply that reads as
  // the expected JSON. Callers test HasRecord() before they use it.
  template <typename T>
  class RequestResult : public RequestResultBase {
   public:
    RequestResult() = default;
    RequestResult(const RequestResult& other) : RequestResultBase(other) {
      if (other.m_record)
        m_record = std::make_unique<T>(*other.m_record);
    }
    RequestResult(RequestResult&&) = default;
    RequestResult& operator=(const RequestResult& other) {
      if (this != &other) {
        RequestResultBase::operator=(other);
        m_record = other.m_record ? std::make_unique<T>(*other.m_record) : nullptr;
      }
      return *this;
    }
    RequestResult& operator=(RequestResult&&) = default;

    bool HasRecord() const { return m_record != nullptr; }
    // Null when there is no record.
    const T* GetRecord() const { return m_record.get(); }
    T* GetRecord() { return m_record.get(); }

   protected:
    void ParseMessage_() override {
      auto record = std::make_unique<T>();
      if (ParseReply(m_message, *record))
        m_record = std::move(record);
      else
        m_record.reset();
    }

   private:
    std::unique_ptr<T> m_record;
  };

  // The base URL of NetworkSettings (empty, offline, unless the program set one).
  NetworkApiInterface();
  // Scheme and host of the API, no trailing slash.
  explicit NetworkApiInterface(const std::string& baseUrl);

  // Store what every later request sends. The first form leaves the editor code as it was.
  void SetApiCredentials(const ApiCredential& credential, ProductType type);
  void SetApiCredentials(const ApiCredential& credential, const ApiCredential& editorCode, ProductType type);

  RequestResult<FileInfoList> GetAllShowFiles() const;
  RequestResult<FileInfoList> GetAllCorvaneFiles() const;
  RequestResult<ChangelogInfoList> GetAvailableLogs() const;
  RequestResult<ChangelogFullInfo> GetChangelogLinkByVersion(uint8_t major, uint8_t minor) const;
  RequestResult<ChangelogInfo> GetLatestLog() const;
  RequestResult<ShowInfo> GetShowInfo() const;
  // An editor call: throws std::runtime_error "Editor call made without including
  // Editor Code." before anything is sent when no editor code is stored.
  RequestResult<UploadResult> SendChangelogByVersion(const qarn::core::DataVector& log, uint8_t major,
                                                     uint8_t minor) const;
  // A GET of the server's test endpoint (NetworkSettings::testBaseUrl) with only "hash".
  RequestResultBase Test() const;

  // Percent-encoding of UTF-8: A-Z, a-z, 0-9, "-", ".", "_" and "~" stay, every other
  // byte becomes "%" and two uppercase hexadecimal digits.
  std::string Escape(const std::string& text) const;

  const std::string& GetBaseUrl() const { return m_baseUrl; }

 private:
  std::string ConstructUrl_(const std::string& base, const std::string& endpoint,
                            const std::map<std::string, std::string>& params) const;
  std::string ConstructUrl_(const std::string& endpoint, const std::map<std::string, std::string>& params) const;
  std::map<std::string, std::string> GetStandardParams_(bool editorCall) const;
  std::string GetTimestampStr_() const;
  // `base` empty: offline, status 0 without a request.
  void Call_(const std::string& base, const std::string& endpoint, const std::map<std::string, std::string>& params,
             RequestResultBase& result, RequestMethod method, const uint8_t* body = nullptr, size_t bodySize = 0) const;
  void PerformRequest_(const std::string& url, RequestResultBase& result, RequestMethod method, const uint8_t* body,
                       size_t bodySize) const;

  std::string m_baseUrl;
  ApiCredential m_credential;
  ApiCredential m_editorCode;
  ProductType m_productType = ProductType::None;
};

}  // namespace qarn::networking
