#pragma once
// The OSC settings of this installation: whether remote commands are taken, the UDP
// port they arrive on and the address the server listens on. The address is the
// loopback unless the settings file names a show network deliberately.

#include <QHostAddress>
#include <QMetaType>
#include <QString>

namespace qarn::osc {

struct OscSettings {
  OscSettings() = default;
  OscSettings(bool enabled, int listenPort) : oscEnabled(enabled), oscListenPort(listenPort) {}

  // Reads the settings file. A file that cannot be opened leaves the values as they are
  // (with the warning "Failed to open osc settings file."), and so does any "version"
  // other than "1.0". "oscListenAddress" is optional and read only when it is text.
  void load(const QString& path);
  // Writes the settings file ("version" "1.0", Qt's indented form), creating its folder
  // when missing; "oscListenAddress" only when it is not the loopback default. The file
  // is replaced through a temporary file, so a failed save keeps the old one. Throws
  // std::runtime_error when the file cannot be written.
  void save(const QString& path) const;

  // The address to bind; a text that is no address gives a null address, which the
  // server refuses rather than listening everywhere.
  QHostAddress listenAddress() const { return QHostAddress(oscListenAddress); }

  bool oscEnabled = true;
  int oscListenPort = 55037;
  QString oscListenAddress = QStringLiteral("127.0.0.1");
};

}  // namespace qarn::osc

Q_DECLARE_METATYPE(qarn::osc::OscSettings)
