#pragma once
// Owns one UDP socket and hands every datagram it receives to whoever listens.

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>

namespace qarn::osc {

class QUdpSocketWrapper : public QObject {
  Q_OBJECT
 public:
  explicit QUdpSocketWrapper(QObject* parent = nullptr);

  QUdpSocket& socket() { return m_socket; }

 signals:
  void datagramReceived(QByteArray datagram);

 private slots:
  void onReadyRead();

 private:
  QUdpSocket m_socket;
};

}  // namespace qarn::osc
