/*
 * Shows one bar or beat line by writing properties to its QML item and by driving the opacity and
 * visibility of that item's first child, the line itself. The members mirror what was last
 * written, so unchanged values cost no write. Outright changes go through showNow_ and animated
 * ones through fade_. These two keep the settled flags that let bind skip needless work when a
 * line is recycled. The number and the end mark are added on demand by makeParts_.
 */
#include "app/timeline/bar_controller.h"

#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariant>

#include <iostream>

namespace qarn::qt {

BarController::BarController(QQmlComponent& component, const BarParts& parts, const QString& label, int position,
                             bool isBar, double scale, QObject* parent)
    : QmlController(component, parent), m_isBar(isBar), m_parts(parts), m_label(label) {
  init_(position, scale);
}

void BarController::init_(int position, double scale) {
  // Written without comparing, because the fresh item has been given none of these values yet;
  // later bind calls compare against the members.
  if (QObject* view = qmlObject()) {
    view->setProperty("basePos", position);
    view->setProperty("barLabel", m_label);
    view->setProperty("isBar", m_isBar);
    m_position = position;
  }
  // The stored scale starts at 1.0, so a first scale of 1.0 would be skipped: write it.
  m_viewScale = scale == 1.0 ? 0.0 : m_viewScale;
  // For a beat line this also settles visibility outright: a first scale of 0.5 hides it, 1.0
  // shows it.
  setViewScale(scale, true);
}

void BarController::bind(const QString& label, int position, bool isBar, bool isEndBar, int z, double scale, bool shown,
                         bool showLabel) {
  QObject* view = qmlObject();
  // With no item there is nothing to show, so only the values behind label(), isBar() and
  // viewScale() are kept.
  if (view == nullptr) {
    m_label = label;
    m_isBar = isBar;
    m_viewScale = scale;
    return;
  }
  // Only what differs is written: each write re-evaluates the item's bindings, and a new
  // label lays its text out again.
  if (position != m_position) {
    view->setProperty("basePos", position);
    m_position = position;
  }
  if (label != m_label) {
    view->setProperty("barLabel", label);
    m_label = label;
  }
  if (isBar != m_isBar) {
    view->setProperty("isBar", isBar);
    m_isBar = isBar;
  }
  if (isEndBar != m_isEndBar) {
    view->setProperty("isEndBar", isEndBar);
    m_isEndBar = isEndBar;
  }
  if (scale != m_viewScale) {
    view->setProperty("viewScale", scale);
    m_viewScale = scale;
  }
  if (showLabel != m_showLabel) {
    view->setProperty("showLabel", showLabel);
    m_showLabel = showLabel;
  }
  // Needs the end bar and label flags updated above, as it reads them to decide which parts to
  // make.
  makeParts_();
  setItemZ(z);
  if (m_lineSettled && m_lineShown == shown) {
    // The line is already as asked and no fade runs: only the item's own visibility.
    if (auto* item = qobject_cast<QQuickItem*>(view)) {
      // Still needed although the line is settled: hideNow hides the item alone and leaves both
      // flags as they were.
      item->setVisible(shown);
    }
  } else {
    showNow_(shown);
  }
}

// A part once made is kept and reused when the item is bound to another line. One that could not
// be made stays null and is tried again on the next call.
void BarController::makeParts_() {
  if (m_showLabel && !m_labelItem) {
    m_labelItem = makePart_(m_parts.label);
  }
  if (m_isEndBar && !m_endMarkItem) {
    m_endMarkItem = makePart_(m_parts.endMark);
  }
}

QQuickItem* BarController::makePart_(QQmlComponent* component) {
  auto* view = qobject_cast<QQuickItem*>(qmlObject());
  if (component == nullptr || view == nullptr || engine() == nullptr) {
    return nullptr;
  }
  if (component->isError()) {
    std::cerr << "Failed to create " << component->url().toString().toStdString() << "\n"
              << componentErrors(*component);
    return nullptr;
  }
  // Creation is split in two so that both parents are in place before completeCreate finishes the
  // part's bindings.
  QObject* object = component->beginCreate(engine()->rootContext());
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) {
    delete object;
    return nullptr;
  }
  // Owned by the line's item, and after its line, which stays the first child.
  item->setParent(view);
  item->setParentItem(view);
  component->completeCreate();
  return item;
}

// Relies on the line being the item's first child, so nothing may be placed before it. Null when
// the item has no children.
QQuickItem* BarController::line_() const {
  auto* view = qobject_cast<QQuickItem*>(qmlObject());
  return view != nullptr ? view->childItems().value(0) : nullptr;
}

void BarController::showNow_(bool shown) {
  auto* view = qobject_cast<QQuickItem*>(qmlObject());
  QQuickItem* line = line_();
  if (view == nullptr || line == nullptr) {
    return;
  }
  if (m_fade) {
    // Stopped first, or a running animation would go on to overwrite the opacity set below.
    m_fade->stop();
  }
  line->setOpacity(shown ? 1 : 0);
  line->setVisible(shown);
  view->setVisible(shown);
  m_lineSettled = true;
  m_lineShown = shown;
}

void BarController::fade_(bool in) {
  auto* view = qobject_cast<QQuickItem*>(qmlObject());
  QQuickItem* line = line_();
  if (view == nullptr || line == nullptr) {
    return;
  }
  const bool running = m_fade && m_fade->state() == QAbstractAnimation::Running;
  // Tested only when no fade runs, since a running one may be passing through these values. Fading
  // in also asks for visibility, because an opaque line can sit in a hidden item.
  if (!running && (in ? line->opacity() == 1 && line->isVisible() && view->isVisible() : line->opacity() == 0)) {
    return;  // already there: a zoom that keeps a line shown starts nothing
  }
  // Stays false after the fade has ended, so the next bind sets the line in full through showNow_.
  m_lineSettled = false;
  if (running) {
    if (m_fadingIn == in) {
      return;  // the same fade runs on
    }
    m_fade->stop();
  }
  if (!m_fade) {
    // Made on the first fade only: most lines never fade.
    m_fade = new QPropertyAnimation(line, "opacity", this);
    m_fade->setDuration(500);
    // One animation serves both directions, so the handler reads m_fadingIn when the fade ends
    // instead of capturing it. Stopping a fade early does not emit finished, so a fade out that is
    // turned round hides nothing.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
      if (!m_fadingIn) {
        if (auto* v = qobject_cast<QQuickItem*>(qmlObject())) {
          v->setVisible(false);
        }
        if (QQuickItem* l = line_()) {
          l->setVisible(false);
        }
      }
    });
  }
  m_fadingIn = in;
  if (in) {
    // Shown before the animation starts, or the opacity would rise unseen on a hidden item.
    view->setVisible(true);
    line->setVisible(true);
  }
  // A fade out turned round at opacity 0.4 runs from 0.4 up to 1, without a jump.
  m_fade->setStartValue(line->opacity());
  m_fade->setEndValue(in ? 1.0 : 0.0);
  m_fade->start();
}

void BarController::hideNow() {
  if (auto* item = qobject_cast<QQuickItem*>(qmlObject())) {
    item->setVisible(false);
  }
}

void BarController::setViewScale(double scale, bool immediate) {
  if (scale == m_viewScale) {
    return;
  }
  // Stored before the fade calls, as fadeIn tests it: with the old value, a beat line going from
  // 0.5 to 1.0 would be refused and stay hidden.
  m_viewScale = scale;
  if (QObject* view = qmlObject()) {
    view->setProperty("viewScale", scale);
  }
  // Bar lines stay as they are at any scale; only beat lines follow the threshold.
  if (!m_isBar) {
    if (scale < kBeatVisibilityThreshold) {
      fadeOut(immediate);
    } else {
      fadeIn(immediate);
    }
  }
}

void BarController::setEndBar(bool isEndBar) {
  m_isEndBar = isEndBar;
  if (QObject* view = qmlObject()) {
    view->setProperty("isEndBar", isEndBar);
  }
  // Clearing the flag removes no end mark already made; the item learns of it through isEndBar
  // alone.
  makeParts_();
}

void BarController::setShowLabel(bool show) {
  // Each zoom passes every item's label state; a write lays the text out again.
  if (show == m_showLabel) {
    return;
  }
  m_showLabel = show;
  if (QObject* view = qmlObject()) {
    view->setProperty("showLabel", show);
  }
  makeParts_();
}

void BarController::fadeIn(bool immediate) {
  if (!m_isBar && m_viewScale < kBeatVisibilityThreshold) {
    return;
  }
  if (immediate) {
    setVisible(true);
    showNow_(true);
    return;
  }
  fade_(true);
}

// Has no scale check, unlike fadeIn: a line may be hidden at any scale.
void BarController::fadeOut(bool immediate) {
  if (immediate) {
    setVisible(false);
    showNow_(false);
    return;
  }
  fade_(false);
}

}  // namespace qarn::qt
