#include "app/shell/qml_controller.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QWindow>

#include <iostream>
#include <stdexcept>

namespace qarn::qt {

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
}

QmlController::QmlController(QObject* object, QQmlEngine* engine)
    : QObject(nullptr), m_engine(engine), m_object(object), m_ownsObject(false) {}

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
