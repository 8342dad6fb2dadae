#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the network tests, on a port the system
// picks free. It lives on the test's thread: the clients under test block in local
// event loops on that same thread (or on worker threads while the test runs an event
// loop), which serve its sockets. Each request gets the reply the handler chooses;
// every request is recorded. With a certificate and key it speaks HTTPS.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace qarn::test {

struct FakeRequest {
  QByteArray method;
  // Path and query as sent ("/getshowinfo?hash=...").
  QByteArray target;
  QByteArray body;
};

struct FakeReply {
  int status = 200;
  QByteArray body;
  // Accept the request and never answer (a hung server).
  bool silent = false;
  // Announce this many body bytes but send only `body`, then close (a cut transfer).
  qint64 announcedLength = -1;
  // Extra header lines, each ending in "\r\n" (for example a redirect's Location).
  QByteArray headers;
  // false: no Content-Length at all; the body ends when the connection closes.
  bool announceLength = true;
  // After `body`, this many more filler bytes, written as fast as the client takes
  // them and stopped when it goes away (an endless body, with a huge count).
  qint64 streamBytes = 0;
  // Send `body` one byte at this interval, then close (a dripping server).
  std::chrono::milliseconds dripInterval{0};
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  FakeHttpServer(const QSslCertificate& certificate, const QSslKey& key);
  ~FakeHttpServer();

  // "http://127.0.0.1:<port>" (or https).
  QString BaseUrl() const;
  quint16 Port() const { return m_server->serverPort(); }

  void SetHandler(std::function<FakeReply(const FakeRequest&)> handler) { m_handler = std::move(handler); }
  // Every request so far, in arrival order.
  std::vector<FakeRequest> Requests() const;
  int Connections() const { return m_connections; }
  // Filler bytes written so far by `streamBytes` replies.
  qint64 StreamedBytes() const { return m_streamed; }

 private:
  void Start_();
  void Serve_(QTcpSocket* socket);

  QTcpServer* m_server = nullptr;
  bool m_tls = false;
  std::function<FakeReply(const FakeRequest&)> m_handler;
  mutable std::mutex m_mutex;
  std::vector<FakeRequest> m_requests;
  int m_connections = 0;
  qint64 m_streamed = 0;
};

// A throw-away certificate for 127.0.0.1 and its key, made with the openssl tool in
// a temporary folder. Null certificate when the tool fails.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
TestCertificate MakeTestCertificate();

}  // namespace qarn::test
