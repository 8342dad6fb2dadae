#pragma once
// Reads an HTTP reply's body as it arrives, so a server can neither make the process
// hold more than a set number of bytes nor pass a broken transfer off as a whole one.
//
// Once the reply announces (Content-Length) or delivers more than the limit, the reply
// is aborted at once and Exceeded() turns true. After the reply has finished, Whole()
// tells whether the body arrived complete: no transport error, and exactly as many
// bytes as announced when the length was announced.
//
// Threads: the reply's thread; the object must outlive the reply's event loop run.

#include <QByteArray>
#include <QNetworkReply>

namespace qarn::networking {

class BoundedReplyBody {
 public:
  BoundedReplyBody(QNetworkReply& reply, qint64 limit);
  BoundedReplyBody(const BoundedReplyBody&) = delete;
  BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

  bool Exceeded() const { return m_exceeded; }
  // After the reply has finished: the bytes that arrived (the rest is read first).
  const QByteArray& Body();
  // After the reply has finished: true when the transfer did not break off.
  bool Whole();

 private:
  void Read_();
  void CheckAnnounced_();

  QNetworkReply& m_reply;
  qint64 m_limit;
  QByteArray m_body;
  bool m_exceeded = false;
};

// True for the errors of a transfer that broke off or never happened (network layer,
// proxy, protocol failures); false for none and for those Qt derives from an HTTP
// status (404, 500, ...), whose reply is a whole answer.
bool IsTransportFailure(QNetworkReply::NetworkError error);

}  // namespace qarn::networking
