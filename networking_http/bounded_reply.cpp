#include "networking_http/bounded_reply.h"

#include <QNetworkRequest>
#include <QObject>

#include <algorithm>

namespace qarn::networking {

BoundedReplyBody::BoundedReplyBody(QNetworkReply& reply, qint64 limit) : m_reply(reply), m_limit(limit) {
  QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [this] { CheckAnnounced_(); });
  QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { Read_(); });
}

void BoundedReplyBody::CheckAnnounced_() {
  const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
  if (!m_exceeded && length.isValid() && length.toLongLong() > m_limit) {
    m_exceeded = true;
    m_reply.abort();
  }
}

void BoundedReplyBody::Read_() {
  if (m_exceeded || !m_reply.isOpen())
    return;
  // Taken as it arrives, so Qt's own buffer never grows past what one read brings.
  const qint64 take = std::min(m_limit - m_body.size() + 1, m_reply.bytesAvailable());
  if (take > 0)
    m_body.append(m_reply.read(take));
  if (m_body.size() > m_limit) {
    m_exceeded = true;
    m_body.clear();
    m_reply.abort();
  }
}

const QByteArray& BoundedReplyBody::Body() {
  Read_();
  return m_body;
}

bool BoundedReplyBody::Whole() {
  Read_();
  if (m_exceeded || IsTransportFailure(m_reply.error()))
    return false;
  // A compressed body arrives decoded, longer than announced; only a plain one is
  // held to the count.
  const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && !m_reply.hasRawHeader("Content-Encoding"))
    return length.toLongLong() == m_body.size();
  return true;
}

bool IsTransportFailure(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolUnknownError ||
         error == QNetworkReply::ProtocolFailure;
}

}  // namespace qarn::networking
