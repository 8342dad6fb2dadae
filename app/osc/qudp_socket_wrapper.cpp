#include "app/osc/qudp_socket_wrapper.h"

namespace qarn::osc {

QUdpSocketWrapper::QUdpSocketWrapper(QObject* parent) : QObject(parent) {
  connect(&m_socket, &QUdpSocket::readyRead, this, &QUdpSocketWrapper::onReadyRead);
}

void QUdpSocketWrapper::onReadyRead() {
  while (m_socket.hasPendingDatagrams()) {
    const qint64 read = m_socket.readDatagram(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
    if (read < 0) {
      // An error was queued in place of a datagram; reading took it off the queue.
      continue;
    }
    emit datagramReceived(QByteArray::fromRawData(m_buffer.data(), static_cast<qsizetype>(read)));
  }
}

}  // namespace qarn::osc
