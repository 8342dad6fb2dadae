#include "app/osc/qudp_socket_wrapper.h"

namespace qarn::osc {

QUdpSocketWrapper::QUdpSocketWrapper(QObject* parent) : QObject(parent) {
  connect(&m_socket, &QUdpSocket::readyRead, this, &QUdpSocketWrapper::onReadyRead);
}

void QUdpSocketWrapper::onReadyRead() {
  while (m_socket.hasPendingDatagrams()) {
    const qint64 size = m_socket.pendingDatagramSize();
    if (size < 0) {
      // Nothing readable after all (an error was queued); take it off the queue.
      m_socket.readDatagram(nullptr, 0);
      continue;
    }
    QByteArray datagram(size, Qt::Uninitialized);
    const qint64 read = m_socket.readDatagram(datagram.data(), size);
    if (read < 0) {
      continue;
    }
    datagram.truncate(read);
    emit datagramReceived(datagram);
  }
}

}  // namespace qarn::osc
