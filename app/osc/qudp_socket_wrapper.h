#pragma once
// Owns one UDP socket and hands every datagram it receives to whoever listens.
// Datagrams are read into one buffer the size of the largest UDP payload, so
// receiving allocates nothing and no datagram can be larger than the buffer.

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>

#include <array>

namespace qarn::osc {

class QUdpSocketWrapper : public QObject {
  Q_OBJECT
 public:
  explicit QUdpSocketWrapper(QObject* parent = nullptr);

  QUdpSocket& socket() { return m_socket; }

 signals:
  // The datagram views the wrapper's buffer: valid only during the emission.
  void datagramReceived(QByteArray datagram);

 private slots:
  void onReadyRead();

 private:
  QUdpSocket m_socket;
  std::array<char, 65536> m_buffer{};
};

}  // namespace qarn::osc
