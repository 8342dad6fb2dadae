/*
 * Plays a scripted HTTP peer out of Qt socket signals, so requests are read and replies sent while
 * an event loop runs on the server's thread. Both constructors choose the kind of listener and
 * then call Start_, which hands each pending socket to Serve_. There the bytes gather in a buffer
 * kept for that connection until one request is whole; it is recorded, passed to the handler and
 * answered. Callbacks and timers hang on the socket, and sockets on the server, so the destructor
 * ends them together.
 */
#include "fake_http_server.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <stdexcept>

#include "testing/temp_dir.h"

namespace qarn::test {

FakeHttpServer::FakeHttpServer() : m_server(new QTcpServer) { Start_(); }

FakeHttpServer::FakeHttpServer(const QSslCertificate& certificate, const QSslKey& key) : m_tls(true) {
  auto* server = new QSslServer;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(certificate);
  configuration.setPrivateKey(key);
  // The server asks the client for no certificate of its own.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server->setSslConfiguration(configuration);
  m_server = server;
  Start_();
}

FakeHttpServer::~FakeHttpServer() {
  m_server->close();
  delete m_server;  // its sockets are its children
}

void FakeHttpServer::Start_() {
  if (!m_server->listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("fake server cannot listen on 127.0.0.1");
  auto accept = [this] {
    // Drains the queue, since one signal may stand for several connections. Both signals run this
    // same code: whichever comes second finds the queue empty, so a connection is counted once.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
      ++m_connections;
      Serve_(socket);
    }
  };
  QObject::connect(m_server, &QTcpServer::newConnection, m_server, accept);
  // An encrypted connection becomes pending only after its handshake, which this
  // signal announces.
  QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, accept);
}

QString FakeHttpServer::BaseUrl() const {
  return QString("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_server->serverPort());
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
  std::scoped_lock lock(m_mutex);
  return m_requests;
}

void FakeHttpServer::Serve_(QTcpSocket* socket) {
  // Shared because `serve` is copied into the connection below and also called directly; both
  // copies must see the same bytes.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  auto serve = [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
      return;
    const QByteArray head = buffer->left(headerEnd);
    qsizetype length = 0;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. Without this header
    // the length stays 0 and the request ends at the blank line.
    for (const QByteArray& line : head.split('\n')) {
      if (line.trimmed().toLower().startsWith("content-length:"))
        length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    // The 4 is the "\r\n\r\n" itself: a 60-byte head with Content-Length 10 is whole at 74 bytes.
    // Until then the buffer is kept for the next readyRead.
    if (buffer->size() < headerEnd + 4 + length)
      return;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    FakeRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.body = buffer->mid(headerEnd + 4, length);
    buffer->clear();
    {
      // The lock ends before the handler runs, so a handler may call Requests() without a deadlock
      // and finds the current request in it.
      std::scoped_lock lock(m_mutex);
      m_requests.push_back(request);
    }
    const FakeReply reply = m_handler ? m_handler(request) : FakeReply{404, "no handler"};
    if (reply.silent)
      return;
    // Filler from `streamBytes` is not counted here, so a streamed reply has to set its own length
    // or announce none.
    const qint64 announced = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    if (reply.announceLength)
      response += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    response += "Content-Type: application/octet-stream\r\nConnection: close\r\n" + reply.headers + "\r\n";
    // Dripping wins over `streamBytes`, which is then ignored. Closing takes a tick of its own: 77
    // bytes at 50 ms need 78 ticks, or 3.9 s.
    if (reply.dripInterval.count() > 0) {
      socket->write(response);
      auto* drip = new QTimer(socket);
      auto sent = std::make_shared<qsizetype>(0);
      QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = reply.body] {
        if (*sent < body.size()) {
          socket->write(body.mid((*sent)++, 1));
        } else {
          drip->stop();
          socket->disconnectFromHost();
        }
      });
      drip->start(reply.dripInterval);
      return;
    }
    response += reply.body;
    socket->write(response);
    if (reply.streamBytes > 0) {
      // Keep a little queued and top it up as the client drains it.
      auto left = std::make_shared<qint64>(reply.streamBytes);
      auto pump = [this, socket, left] {
        static const QByteArray kChunk(64 * 1024, 'x');
        // A chunk is added only while less than 256 KiB is queued, so this loop never lifts the
        // queue past 320 KiB. That keeps m_streamed close to what the client really took.
        while (*left > 0 && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 4 * kChunk.size()) {
          const qint64 n = std::min<qint64>(*left, kChunk.size());
          socket->write(kChunk.constData(), n);
          *left -= n;
          m_streamed += n;
        }
        if (*left == 0)
          socket->disconnectFromHost();
      };
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
      pump();
      return;
    }
    // Queued bytes still go out before the socket closes. The close is what ends a body without a
    // length, and what cuts one announced as longer.
    socket->disconnectFromHost();
  };
  QObject::connect(socket, &QTcpSocket::readyRead, socket, serve);
  // An encrypted connection is handed over after its handshake, when the request may
  // already have arrived.
  if (socket->bytesAvailable() > 0)
    serve();
}

TestCertificate MakeTestCertificate() {
  TempDir folder;
  const QString certificatePath = QString::fromStdString(folder.File("cert.pem"));
  const QString keyPath = QString::fromStdString(folder.File("key.pem"));
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-keyout", keyPath, "-out", certificatePath, "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1"});
  TestCertificate result;
  // A tool that cannot be started also ends here, because waitForFinished then returns false.
  if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
    return result;
  QFile certificateFile(certificatePath);
  QFile keyFile(keyPath);
  if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
    return result;
  result.certificate = QSslCertificate(&certificateFile, QSsl::Pem);
  // The algorithm must match the "ec" key requested above; with another one the key would come out
  // null.
  result.key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
  return result;
}

}  // namespace qarn::test
