/*
 * Filters three kinds of X event out of the application's native event stream and reports whether
 * its X connection has failed. The filter is a named child of the application object, which both
 * owns it and serves as the record that it is installed. The connection check is independent of
 * the filter.
 */
#include "app/shell/x_structure_events.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>

#include <QGuiApplication>

#if QARN_HAVE_XCB
#include <dlfcn.h>
#include <xcb/xcb.h>
#endif

namespace qarn::qt {

namespace {

#if QARN_HAVE_XCB
class UnusedStructureEvents : public QObject, public QAbstractNativeEventFilter {
 public:
  using QObject::QObject;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") {
      return false;
    }
    // The high bit marks an event another client sent.
    const unsigned kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7fu;
    // Returning true ends the event here. With the mask, a sent ReparentNotify, 0x95, becomes
    // 0x15, which is 21, and matches like one from the server.
    return kind == XCB_REPARENT_NOTIFY || kind == XCB_GRAVITY_NOTIFY || kind == XCB_CIRCULATE_NOTIFY;
  }
};
#endif

}  // namespace

void IgnoreUnusedStructureEvents() {
#if QARN_HAVE_XCB
  QCoreApplication* app = QCoreApplication::instance();
  const QString name = QStringLiteral("qarnUnusedStructureEvents");
  // A new application object has no such child, so it gets its own filter.
  if (app == nullptr || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
    return;
  }
  auto* filter = new UnusedStructureEvents(app);
  filter->setObjectName(name);
  app->installNativeEventFilter(filter);
#endif
}

bool DisplayConnectionBroken() {
#if QARN_HAVE_XCB
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) {
    return false;
  }
  // The X library is the one the platform plugin loaded (it made the connection):
  // looked up, never loaded here.
  static const auto hasError = [] {
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    return library != nullptr
               ? reinterpret_cast<decltype(&xcb_connection_has_error)>(::dlsym(library, "xcb_connection_has_error"))
               : nullptr;
  }();
  // When the function cannot be found the connection counts as working, so false is no proof that
  // it is.
  return hasError != nullptr && hasError(connection) != 0;
#else
  return false;
#endif
}

}  // namespace qarn::qt
