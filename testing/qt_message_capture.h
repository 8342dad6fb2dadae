#pragma once
// Collects every Qt message (debug lines included) written while it exists, and still
// passes each on to the handler before it. For tests that check what the console was
// told. Header-only: only test programs that use Qt include it.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qarn::test {

class QtMessageCapture {
 public:
  QtMessageCapture() {
    QMutexLocker lock(&Mutex());
    m_outer = Current();
    Current() = this;
    m_previous = qInstallMessageHandler(&Handle);
  }
  ~QtMessageCapture() {
    QMutexLocker lock(&Mutex());
    qInstallMessageHandler(m_previous);
    Current() = m_outer;
  }
  QtMessageCapture(const QtMessageCapture&) = delete;
  QtMessageCapture& operator=(const QtMessageCapture&) = delete;

  QStringList Lines() const {
    QMutexLocker lock(&Mutex());
    return m_lines;
  }
  // The lines that hold `text`, joined for a failure message.
  QString Matching(const QString& text) const {
    return Lines().filter(text).join(QLatin1Char('\n'));
  }

 private:
  static QMutex& Mutex() {
    static QMutex mutex;
    return mutex;
  }
  static QtMessageCapture*& Current() {
    static QtMessageCapture* current = nullptr;
    return current;
  }
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtMessageHandler previous = nullptr;
    {
      QMutexLocker lock(&Mutex());
      if (QtMessageCapture* capture = Current()) {
        previous = capture->m_previous;
        capture->m_lines.append(text);
      }
    }
    if (previous != nullptr) {
      previous(type, context, text);
    }
  }

  QtMessageHandler m_previous = nullptr;
  QtMessageCapture* m_outer = nullptr;
  QStringList m_lines;
};

}  // namespace qarn::test
