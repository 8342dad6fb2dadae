#pragma once
// A UDP port on the loopback that no one holds now, for a test's own listener: tests
// running side by side (and copies of one test) never share a fixed port. 0 when the
// system gives none.
#include <QHostAddress>
#include <QUdpSocket>

namespace qarn::test {

inline quint16 FreeUdpPort() {
  QUdpSocket probe;
  return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

}  // namespace qarn::test
