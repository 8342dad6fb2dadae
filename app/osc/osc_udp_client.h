#pragma once
// Sends one OSC message, built from a line of text, to a host and port.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <cstdint>
#include <vector>

namespace qarn::osc {

class OscUdpClient : public QObject {
  Q_OBJECT
 public:
  explicit OscUdpClient(QObject* parent = nullptr);

  // The bytes of one message: an address, then space-separated arguments
  // (integers, decimal numbers, else text; double quotes make one text argument).
  static QByteArray buildPacket(const QString& text);
  static void parseArgument(const QString& token, std::vector<int32_t>& types, QByteArray& arguments);

  // True only when the whole datagram was handed to the socket; blank text sends nothing.
  bool send(const QString& text, const QHostAddress& host, quint16 port);

 signals:
  void onError(QString errorDescription);

 private slots:
  void onSocketError(QAbstractSocket::SocketError error);

 private:
  QUdpSocket m_socket;
};

}  // namespace qarn::osc
