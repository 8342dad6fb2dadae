#pragma once
// Listens on one UDP port and turns every datagram into an OSC message for the
// handler. Receive-only: it never answers. It listens on loopback unless a show
// network address is given, so remote control is never open to a network by accident.
// Reports of bad datagrams and bad commands (the parser's texts, and the handler's
// default reportError) go through one throttle: at most one line a second, the next
// line or the closing server telling how many were held back.

#include "app/osc/dispatch/osc_command_dispatcher.h"
#include "app/osc/dispatch/osc_proc_interface.h"
#include "app/osc/dispatch/osc_report_throttle.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <memory>

namespace qarn::osc {

class QUdpSocketWrapper;

class OscServer : public QObject {
  Q_OBJECT
 public:
  // Binds at once; throws std::runtime_error "Unable to bind to OSC server port ..."
  // when the port cannot be bound on the address, or the address is null (a null
  // address would bind every interface). The handler lives as long as the server.
  OscServer(quint16 port, std::unique_ptr<OscProcInterface> handler,
            const QHostAddress& listenAddress = QHostAddress(QHostAddress::LocalHost), QObject* parent = nullptr);
  ~OscServer() override;

  quint16 port() const { return m_port; }
  // For tests that drive the throttle's clock.
  OscReportThrottle& reportThrottle() { return m_throttle; }
  QHostAddress localAddress() const;

 private slots:
  void onDatagramReceived(const QByteArray& datagram);

 private:
  // Declared first: the handler inside the dispatcher writes through it.
  OscReportThrottle m_throttle;
  std::unique_ptr<QUdpSocketWrapper> m_socket;
  std::unique_ptr<OscCommandDispatcher> m_dispatcher;
  quint16 m_port = 0;
};

}  // namespace qarn::osc
