#pragma once
// Base of every controller that drives one QML window or item: it either creates the
// object from a resource URL (and owns it) or wraps an object of a larger view (and
// borrows it). GUI thread only.

#include <QObject>
#include <QPoint>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <string>

class QQmlComponent;
class QQmlEngine;
class QQuickCloseEvent;
// Qt Quick declares the close event only in its private headers; the slot passes it on
// untouched, so an opaque pointer is all the meta-object needs.
Q_DECLARE_OPAQUE_POINTER(QQuickCloseEvent*)

class QQuickWindow;
class QWindow;

namespace qarn::qt {

// Where a window of `frame` (its outer rectangle, frame included) goes so that all of it
// lies inside `available`: moved just far enough in from each edge, and at the
// top-left corner of `available` along an axis where it is larger than that.
QPoint PlaceWithin(const QRect& frame, const QRect& available);

// Lays out a window's positioners and layouts now, children first, as Qt Quick would
// only once the window is on screen, so that sizes bound to their implicit sizes are
// final. Run on the windows a controller creates as they are asked to show.
void SettleLayouts(QQuickWindow* window);

// The size a window of `client` size takes so that it fits, with its `frame`, into an
// area of `available` size: its own where it fits; cut by what the frame takes where it
// fits only without its frame (the main window, 1366 by 768, on a screen of that size);
// its own again where it is larger than the area by itself.
QSize FitWithin(const QSize& client, const QMargins& frame, const QSize& available);

// Fits a top-level window to its screen (see FitWithin) where its frame, or that of
// another window, is known; run as it is asked to show, before it is mapped.
void FitOnScreen(QWindow* window);

// Moves a top-level window, frame included, into the available area of its screen
// (see PlaceWithin), made smaller first where it would not fit there (see FitWithin),
// as the main window on a 1366 by 768 screen. Popups, tool tips and child windows are
// left alone.
void KeepOnScreen(QWindow* window);

class QmlController : public QObject {
  Q_OBJECT

 public:
  // Creates the object from `url`. Component or creation errors go to standard error and
  // leave the controller without an object; nothing is thrown. With a parent, the object
  // becomes its QObject child, its visual child when it is an item, and the parent is set
  // as the window's transient parent. The object is never shown here. From the first
  // controller on, every window of the application is kept on screen as it comes on
  // screen (KeepOnScreen), whoever creates and shows it.
  QmlController(QQmlEngine* engine, const QUrl& url, QObject* parent = nullptr, bool owns = true,
                const QVariantMap& initialProperties = {});
  // Creates the object from a component that many controllers share (one compile for
  // many items), under `parent` as above, and owns it.
  QmlController(QQmlComponent& component, QObject* parent, const QVariantMap& initialProperties = {});
  // Wraps an object that a view already created; it is never deleted by this controller.
  QmlController(QObject* object, QQmlEngine* engine);
  ~QmlController() override;

  QmlController(const QmlController&) = delete;
  QmlController& operator=(const QmlController&) = delete;

  // The controller's QML object; null when creation failed or after an owned window closed.
  QObject* qmlObject() const { return m_object; }
  QQmlEngine* engine() const { return m_engine; }
  bool ownsObject() const { return m_ownsObject; }

  // Writes the object's "visible"; throws std::runtime_error without an object.
  void setVisible(bool visible);
  int itemX() const;
  int itemRight() const;
  void setItemZ(int z);

  // Every error of the component, each followed by a newline.
  static std::string componentErrors(const QQmlComponent& component);

 signals:
  void information(std::string message, std::string title);
  void error(std::string message, std::string title);

 public slots:
  // Disposes of an owned object (deferred) and forgets it; a borrowed one is left alone.
  void Closing_(QQuickCloseEvent* event = nullptr);

 private:
  void create_(QQmlComponent& component, const QUrl& url, QObject* parent, bool owns,
               const QVariantMap& initialProperties);

  QQmlEngine* m_engine = nullptr;
  // Guarded: the object may go with its QObject parent before this controller does.
  QPointer<QObject> m_object;
  bool m_ownsObject = true;
};

}  // namespace qarn::qt
