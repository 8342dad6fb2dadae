#pragma once
// Fails a GUI test on what QML says is wrong with a screen: a script error
// (ReferenceError, TypeError, "is not defined", "Cannot read property"), a binding loop,
// or any warning raised from a .qml file. While it exists it collects those messages
// (and still passes every message on to the handler before it, so they are printed);
// `Take` hands them over and forgets them. Header-only: only test programs that use Qt
// include it.
//
// The X walk (app/tests/user_walk.sh) looks for the same texts in the program's output.

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace qarn::test {

class QmlWarningGuard {
 public:
  QmlWarningGuard() {
    QMutexLocker lock(&Mutex());
    m_outer = Current();
    Current() = this;
    m_previous = qInstallMessageHandler(&Handle);
  }
  ~QmlWarningGuard() {
    QMutexLocker lock(&Mutex());
    qInstallMessageHandler(m_previous);
    Current() = m_outer;
  }
  QmlWarningGuard(const QmlWarningGuard&) = delete;
  QmlWarningGuard& operator=(const QmlWarningGuard&) = delete;

  // Whether a message of this kind, from this file, is one the guard collects.
  static bool IsQmlProblem(QtMsgType type, const QString& file, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
      return false;  // console.log: the screens' own diagnostics
    }
    return file.endsWith(QLatin1String(".qml")) || Pattern().match(text).hasMatch();
  }

  // The messages collected so far, forgotten here.
  QStringList Take() {
    QMutexLocker lock(&Mutex());
    QStringList taken;
    taken.swap(m_messages);
    return taken;
  }
  // The messages as lines, for a failure message.
  static std::string Lines(const QStringList& messages) { return messages.join(QLatin1Char('\n')).toStdString(); }

 private:
  static QRegularExpression& Pattern() {
    static QRegularExpression pattern(QStringLiteral(
        R"(ReferenceError|TypeError|SyntaxError|RangeError|is not defined|Cannot read property|Binding loop|)"
        R"(Unable to assign|Cannot assign|(qrc|file):[^ ]*\.qml:\d+)"));
    return pattern;
  }
  static QMutex& Mutex() {
    static QMutex mutex;
    return mutex;
  }
  static QmlWarningGuard*& Current() {
    static QmlWarningGuard* current = nullptr;
    return current;
  }

  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtMessageHandler previous = nullptr;
    {
      QMutexLocker lock(&Mutex());
      QmlWarningGuard* guard = Current();
      if (guard != nullptr) {
        previous = guard->m_previous;
        const QString file = context.file != nullptr ? QString::fromUtf8(context.file) : QString();
        if (IsQmlProblem(type, file, text)) {
          // QML's own messages begin with the place already.
          guard->m_messages.append(file.isEmpty() || text.startsWith(file)
                                       ? text
                                       : file + QLatin1Char(':') + QString::number(context.line) +
                                             QLatin1String(": ") + text);
        }
      }
    }
    if (previous != nullptr) {
      previous(type, context, text);
    }
  }

  QtMessageHandler m_previous = nullptr;
  QmlWarningGuard* m_outer = nullptr;
  QStringList m_messages;
};

}  // namespace qarn::test
