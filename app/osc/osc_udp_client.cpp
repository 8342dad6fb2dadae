/*
 * Turns a line of text into an OSC packet and sends it as a single UDP datagram. The encoding is
 * left to the codec functions; this class converts between Qt and standard types, refuses unusable
 * input and forwards socket errors as readable text.
 */
#include "app/osc/osc_udp_client.h"

#include "app/osc/codec/osc_packet.h"

namespace qarn::osc {

OscUdpClient::OscUdpClient(QObject* parent) : QObject(parent) {
  connect(&m_socket, &QUdpSocket::errorOccurred, this, &OscUdpClient::onSocketError);
}

QByteArray OscUdpClient::buildPacket(const QString& text) {
  const std::string packet = buildOscPacket(text.toUtf8().toStdString());
  // The size is passed explicitly because OSC pads its strings with zero bytes, and a copy that
  // stopped at the first one would cut the packet.
  return QByteArray(packet.data(), static_cast<qsizetype>(packet.size()));
}

void OscUdpClient::parseArgument(const QString& token, std::vector<int32_t>& types, QByteArray& arguments) {
  std::string bytes;
  appendOscArgument(token.toUtf8().toStdString(), types, bytes);
  arguments.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A mistyped address gives a null host, and a short write is not a sent cue: neither
// may count as sent.
bool OscUdpClient::send(const QString& text, const QHostAddress& host, quint16 port) {
  if (text.trimmed().isEmpty() || host.isNull()) {
    return false;
  }
  const QByteArray packet = buildPacket(text);
  if (packet.isEmpty()) {
    return false;
  }
  // writeDatagram() returns -1 on failure, which never equals the size of a packet that is not
  // empty.
  return m_socket.writeDatagram(packet, host, port) == packet.size();
}

void OscUdpClient::onSocketError(QAbstractSocket::SocketError error) {
  emit onError(
      QStringLiteral("OSC Socket Error Occured (%1): %2").arg(static_cast<int>(error)).arg(m_socket.errorString()));
}

}  // namespace qarn::osc
