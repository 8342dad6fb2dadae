#pragma once
// Listens on one UDP port and turns every datagram into an OSC message for the
// handler. Receive-only: it never answers. It listens on loopback unless a show
// network address is given, so remote control is never open to a network by accident.

#include "app/osc/codec/osc_message.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

namespace qarn::osc {

class QUdpSocketWrapper;

class OscServer : public QObject {
  Q_OBJECT
 public:
  using MessageHandler = std::function<void(const OscMessage&)>;

  // Binds at once; throws std::runtime_error "Unable to bind to OSC server port ..."
  // when the port cannot be bound on the address.
  OscServer(quint16 port, MessageHandler handler,
            const QHostAddress& listenAddress = QHostAddress(QHostAddress::LocalHost), QObject* parent = nullptr);
  ~OscServer() override;

  quint16 port() const { return m_port; }
  QHostAddress localAddress() const;

 private slots:
  void onDatagramReceived(const QByteArray& datagram);

 private:
  std::unique_ptr<QUdpSocketWrapper> m_socket;
  MessageHandler m_handler;
  quint16 m_port = 0;
};

}  // namespace qarn::osc
