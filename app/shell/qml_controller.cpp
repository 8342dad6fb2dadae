#include "app/shell/qml_controller.h"

#include "app/shell/window_colormap.h"
#include "app/shell/x_structure_events.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <vector>

#include <iostream>
#include <stdexcept>

namespace qarn::qt {

namespace {

void SettleItem(QQuickItem* item);
QMargins FrameMargins(const QWindow* window);

// Places every window of the application as it is shown: a window manager keeps the
// position the program asks for, and Qt centres a window over its parent with no regard
// for the screen's edges. It also gives each window its own colormap as it is made, so
// that a grab of the whole screen shows it (window_colormap.h).
class WindowPlacement : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Placed once per showing, as soon as it is on screen: only then do its position and
  // its frame say where the window manager or Qt really put it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWindowType()) {
      return false;
    }
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::PlatformSurface) {
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
        GiveOwnColormap(window);
      } else {
        ReleaseOwnColormap(window);
      }
    } else if (event->type() == QEvent::Show) {
      // Before the window manager first sees it, where the frame can be told already.
      FitOnScreen(window);
      window->setProperty(kPending, true);
    } else if (event->type() == QEvent::Expose && window->isExposed() && window->property(kPending).toBool()) {
      window->setProperty(kPending, false);
      KeepOnScreen(window);
    }
    return false;
  }

 private:
  static constexpr const char* kPending = "_qarn_placement_pending";
};

void SettleItem(QQuickItem* item) {
  for (QQuickItem* child : item->childItems()) {
    SettleItem(child);
  }
  if (item->inherits("QQuickBasePositioner") || item->inherits("QQuickLayout")) {
    item->ensurePolished();
  }
}

// Installed once per application, by the first controller; so is the filter of the X
// events that Qt does not act on (x_structure_events.h).
void InstallWindowPlacement() {
  IgnoreUnusedStructureEvents();
  QCoreApplication* app = QCoreApplication::instance();
  const QString name = QStringLiteral("qarnWindowPlacement");
  if (app == nullptr || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
    return;
  }
  auto* placement = new WindowPlacement(app);
  placement->setObjectName(name);
  app->installEventFilter(placement);
}

// The frame the window manager draws around `window`: its own once it has been shown
// framed, else that of another shown window (the decorations are alike), else none.
QMargins FrameMargins(const QWindow* window) {
  if (!window->frameMargins().isNull()) {
    return window->frameMargins();
  }
  if (const QWindow* parent = window->transientParent(); parent != nullptr && !parent->frameMargins().isNull()) {
    return parent->frameMargins();
  }
  for (const QWindow* other : QGuiApplication::topLevelWindows()) {
    if (other != window && other->isVisible() && !other->frameMargins().isNull()) {
      return other->frameMargins();
    }
  }
  return {};
}

int PlaceAlong(int start, int length, int areaStart, int areaLength) {
  if (length >= areaLength) {
    return areaStart;
  }
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

void SettleLayouts(QQuickWindow* window) {
  if (window == nullptr || window->contentItem() == nullptr) {
    return;
  }
  // Twice: a size settled in one branch can feed a binding in another. The content
  // takes the window's size first, as it would once the platform window exists, so that
  // text wraps at its real width.
  for (int pass = 0; pass < 2; ++pass) {
    window->contentItem()->setSize(window->size());
    SettleItem(window->contentItem());
  }
}

QPoint PlaceWithin(const QRect& frame, const QRect& available) {
  return {PlaceAlong(frame.x(), frame.width(), available.x(), available.width()),
          PlaceAlong(frame.y(), frame.height(), available.y(), available.height())};
}

QSize FitWithin(const QSize& client, const QMargins& frame, const QSize& available) {
  // Only the frame's share: a window larger than the screen by itself is not made for
  // that screen, and keeps its size (placed at the area's corner).
  auto fit = [](int length, int frameLength, int room) {
    return length > room ? length : std::max(1, std::min(length, room - frameLength));
  };
  return {fit(client.width(), frame.left() + frame.right(), available.width()),
          fit(client.height(), frame.top() + frame.bottom(), available.height())};
}

namespace {

// Fits the top-level `window` to its screen, frame included (FitWithin), and then, when
// `place`, moves it inside the screen (PlaceWithin).
void Arrange(QWindow* window, bool place) {
  if (window == nullptr || !window->isTopLevel()) {
    return;
  }
  const Qt::WindowType type = window->type();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) {
    return;
  }
  const QRect client = window->geometry();
  QScreen* screen = QGuiApplication::screenAt(client.center());
  if (screen == nullptr) {
    screen = window->screen();
  }
  if (screen == nullptr) {
    return;
  }
  const QMargins margins = FrameMargins(window);
  const QRect available = screen->availableGeometry();
  const QSize fitted = FitWithin(client.size(), margins, available.size());
  if (fitted != client.size()) {
    // Its least size gives way too: a window manager keeps a window at least that big.
    window->setMinimumSize(window->minimumSize().boundedTo(fitted));
    window->resize(fitted);
  }
  if (!place) {
    return;
  }
  const QRect frame = QRect(client.topLeft(), fitted).marginsAdded(margins);
  const QPoint placed = PlaceWithin(frame, available);
  if (placed != frame.topLeft()) {
    window->setFramePosition(placed);
  }
}

}  // namespace

void FitOnScreen(QWindow* window) {
  if (window != nullptr && !FrameMargins(window).isNull()) {
    Arrange(window, false);
  }
}

void KeepOnScreen(QWindow* window) { Arrange(window, true); }

QmlController::QmlController(QQmlEngine* engine, const QUrl& url, QObject* parent, bool owns,
                             const QVariantMap& initialProperties)
    : QObject(nullptr), m_engine(engine) {
  QQmlComponent component(engine, url);
  create_(component, url, parent, owns, initialProperties);
}

QmlController::QmlController(QQmlComponent& component, QObject* parent, const QVariantMap& initialProperties)
    : QObject(nullptr), m_engine(component.engine()) {
  create_(component, component.url(), parent, true, initialProperties);
}

void QmlController::create_(QQmlComponent& component, const QUrl& url, QObject* parent, bool owns,
                            const QVariantMap& initialProperties) {
  InstallWindowPlacement();
  QQmlEngine* engine = m_engine;
  if (component.isError()) {
    std::cerr << componentErrors(component) << "\n";
    return;
  }
  QObject* object = component.beginCreate(engine->rootContext());
  if (object == nullptr) {
    std::cerr << "Failed to create " << url.toString().toStdString() << "\n" << componentErrors(component);
    m_ownsObject = false;
    return;
  }
  // Applied before completion so that the object's bindings see them from the start.
  component.setInitialProperties(object, initialProperties);
  m_object = object;
  m_ownsObject = owns;
  if (parent != nullptr) {
    object->setParent(parent);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      item->setParentItem(qobject_cast<QQuickItem*>(parent));
    }
    if (object->metaObject()->indexOfProperty("transientParent") >= 0) {
      object->setProperty("transientParent", QVariant::fromValue(parent));
    }
  }
  component.completeCreate();
  // The window and the windows declared in it settle their layouts as they are asked to
  // show, before Qt makes the platform window: sizes bound to their content are then
  // final when the window manager first sees them.
  std::vector<QQuickWindow*> windows;
  if (auto* window = qobject_cast<QQuickWindow*>(object)) {
    windows.push_back(window);
  }
  for (QQuickWindow* inner : object->findChildren<QQuickWindow*>()) {
    windows.push_back(inner);
  }
  for (QQuickWindow* window : windows) {
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
      if (visible) {
        SettleLayouts(window);
      }
    });
  }
}

QmlController::QmlController(QObject* object, QQmlEngine* engine)
    : QObject(nullptr), m_engine(engine), m_object(object), m_ownsObject(false) {
  InstallWindowPlacement();
}

QmlController::~QmlController() { Closing_(nullptr); }

void QmlController::Closing_(QQuickCloseEvent*) {
  if (m_object && m_ownsObject) {
    m_object->deleteLater();
    m_object = nullptr;
  }
}

void QmlController::setVisible(bool visible) {
  if (!m_object) {
    throw std::runtime_error("Cannot Set QML Object visible. Qml Object is null.");
  }
  m_object->setProperty("visible", visible);
}

int QmlController::itemX() const { return m_object ? m_object->property("x").toInt() : 0; }

int QmlController::itemRight() const {
  return m_object ? m_object->property("x").toInt() + m_object->property("width").toInt() : 0;
}

void QmlController::setItemZ(int z) {
  if (auto* item = qobject_cast<QQuickItem*>(m_object.data())) {
    item->setZ(z);
  }
}

std::string QmlController::componentErrors(const QQmlComponent& component) {
  std::string text;
  for (const QQmlError& e : component.errors()) {
    text += e.toString().toStdString();
    text += "\n";
  }
  return text;
}

}  // namespace qarn::qt
