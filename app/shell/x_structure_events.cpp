#include "app/shell/x_structure_events.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>

#if QARN_HAVE_XCB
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
    return kind == XCB_REPARENT_NOTIFY || kind == XCB_GRAVITY_NOTIFY || kind == XCB_CIRCULATE_NOTIFY;
  }
};
#endif

}  // namespace

void IgnoreUnusedStructureEvents() {
#if QARN_HAVE_XCB
  QCoreApplication* app = QCoreApplication::instance();
  const QString name = QStringLiteral("qarnUnusedStructureEvents");
  if (app == nullptr || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
    return;
  }
  auto* filter = new UnusedStructureEvents(app);
  filter->setObjectName(name);
  app->installNativeEventFilter(filter);
#endif
}

}  // namespace qarn::qt
