/*
 * Receives UDP datagrams, parses each into an OSC message and passes it to the dispatcher, which
 * owns the handler. Binding happens in the constructor, so an object that exists is already
 * listening. Failures in parsing or dispatching end in the shared throttle, which the handler also
 * writes to; that sharing sets the order of destruction.
 */
#include "app/osc/osc_server.h"

#include "app/osc/qudp_socket_wrapper.h"
#include "kit/cout_buffer.h"

#include <QDebug>

#include <exception>
#include <iostream>
#include <stdexcept>

namespace qarn::osc {

OscServer::OscServer(quint16 port, std::unique_ptr<OscProcInterface> handler, const QHostAddress& listenAddress,
                     QObject* parent)
    : QObject(parent), m_socket(std::make_unique<QUdpSocketWrapper>()) {
  if (handler) {
    // Must come before the move below, after which the handler is no longer reachable from here.
    handler->setReportThrottle(&m_throttle);
  }
  m_dispatcher = std::make_unique<OscCommandDispatcher>(std::move(handler));
  connect(m_socket.get(), &QUdpSocketWrapper::datagramReceived, this, &OscServer::onDatagramReceived);
  const bool valid = !listenAddress.isNull();
  if (!valid || !m_socket->socket().bind(listenAddress, port)) {
    const QString reason = valid ? m_socket->socket().errorString() : QStringLiteral("invalid listen address");
    const QString text = QStringLiteral("Unable to bind to OSC server port %1: %2").arg(port).arg(reason);
    qDebug().noquote() << text;
    throw std::runtime_error(text.toStdString());
  }
  // Read back from the socket because a requested port of 0 lets the system choose one.
  m_port = m_socket->socket().localPort();
  kit::WriteLine("****Opening port " + std::to_string(m_port) + " on " + listenAddress.toString().toStdString());
}

OscServer::~OscServer() {
  m_socket->socket().close();
  kit::WriteLine("****Closing port " + std::to_string(m_port));
  // The handler goes before the flush, so nothing it reports while being destroyed can miss the
  // final count.
  m_dispatcher.reset();
  m_throttle.flush();
  m_socket.reset();
}

QHostAddress OscServer::localAddress() const { return m_socket->socket().localAddress(); }

void OscServer::onDatagramReceived(const QByteArray& datagram) {
  // One bad datagram must not end the server: an exception from the parser or a command is
  // reported here instead of escaping into Qt's event loop.
  try {
    size_t used = 0;
    const OscMessage message = OscMessage::parse(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                                 static_cast<size_t>(datagram.size()), used);
    m_dispatcher->dispatch(message);
  } catch (const std::exception& e) {
    m_throttle.report(e.what());
  }
}

}  // namespace qarn::osc
