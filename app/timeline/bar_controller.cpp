#include "app/timeline/bar_controller.h"

#include <QMetaObject>
#include <QVariant>

namespace qarn::qt {

BarController::BarController(const QString& label, int position, bool isBar, double scale, QQmlEngine* engine,
                             QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kUrl)), parent), m_isBar(isBar), m_label(label) {
  init_(position, scale);
}

BarController::BarController(QQmlComponent& component, const QString& label, int position, bool isBar, double scale,
                             QObject* parent)
    : QmlController(component, parent), m_isBar(isBar), m_label(label) {
  init_(position, scale);
}

void BarController::init_(int position, double scale) {
  if (QObject* view = qmlObject()) {
    view->setProperty("basePos", position);
    view->setProperty("barLabel", m_label);
    view->setProperty("isBar", m_isBar);
  }
  // The stored scale starts at 1.0, so a first scale of 1.0 would be skipped: write it.
  m_viewScale = scale == 1.0 ? 0.0 : m_viewScale;
  setViewScale(scale, true);
}

void BarController::bind(const QString& label, int position, bool isBar, bool isEndBar, int z, double scale, bool shown,
                         bool showLabel) {
  m_label = label;
  m_isBar = isBar;
  m_viewScale = scale;
  QObject* view = qmlObject();
  if (view == nullptr) {
    return;
  }
  view->setProperty("basePos", position);
  view->setProperty("barLabel", label);
  view->setProperty("isBar", isBar);
  view->setProperty("isEndBar", isEndBar);
  view->setProperty("viewScale", scale);
  view->setProperty("showLabel", showLabel);
  setItemZ(z);
  QMetaObject::invokeMethod(view, "showNow", Q_ARG(QVariant, shown));
}

void BarController::setViewScale(double scale, bool immediate) {
  if (scale == m_viewScale) {
    return;
  }
  m_viewScale = scale;
  if (QObject* view = qmlObject()) {
    view->setProperty("viewScale", scale);
  }
  if (!m_isBar) {
    if (scale < kBeatVisibilityThreshold) {
      fadeOut(immediate);
    } else {
      fadeIn(immediate);
    }
  }
}

void BarController::setEndBar(bool isEndBar) {
  if (QObject* view = qmlObject()) {
    view->setProperty("isEndBar", isEndBar);
  }
}

void BarController::setShowLabel(bool show) {
  if (QObject* view = qmlObject()) {
    view->setProperty("showLabel", show);
  }
}

void BarController::fadeIn(bool immediate) {
  if (!m_isBar && m_viewScale < kBeatVisibilityThreshold) {
    return;
  }
  if (immediate) {
    setVisible(true);
    if (QObject* view = qmlObject()) {
      QMetaObject::invokeMethod(view, "showNow", Q_ARG(QVariant, true));
    }
    return;
  }
  if (QObject* view = qmlObject()) {
    QMetaObject::invokeMethod(view, "fadeInMethod");
  }
}

void BarController::fadeOut(bool immediate) {
  if (immediate) {
    setVisible(false);
    if (QObject* view = qmlObject()) {
      QMetaObject::invokeMethod(view, "showNow", Q_ARG(QVariant, false));
    }
    return;
  }
  if (QObject* view = qmlObject()) {
    QMetaObject::invokeMethod(view, "fadeOutMethod");
  }
}

}  // namespace qarn::qt
