/*
 * Connects each event item on the timeline with the event it stands for. Towards the view, setters
 * pass through write_ as property writes, or as signals in the case of a region's position and
 * scale. From the view, clicks, double-clicks and drags arrive in slots and leave as signals, with
 * the event pointer attached to selections and drags. Constructors hook up the view at once, and
 * items with the same URL share one component held by the engine.
 */
#include "app/timeline/qarn_event_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

namespace qarn::qt {

// The view is created with editable already set, and m_editable starts from the same value.
// setEditable relies on that match when it skips a write that would change nothing.
QarnEventController::QarnEventController(const cmn::QarnEvent* event, bool editable, QQmlEngine* engine,
                                         const QUrl& url, QObject* parent)
    : QmlController(componentFor(engine, url), parent, {{QStringLiteral("editable"), editable}}),
      m_event(event),
      m_editable(editable) {
  connectView_(SIGNAL(clicked()), SLOT(Clicked_()));
}

QQmlComponent& QarnEventController::componentFor(QQmlEngine* engine, const QUrl& url) {
  const QString name = QStringLiteral("qarnTimelineComponent:") + url.toString();
  // The engine's own children serve as the cache, keyed by object name. The first request for a
  // URL creates the component and names it; later ones find it here. Without the name every item
  // would load its view file anew.
  if (auto* existing = engine->findChild<QQmlComponent*>(name, Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  auto* component = new QQmlComponent(engine, url, engine);
  component->setObjectName(name);
  return *component;
}

// Does nothing when no view was created, as does write_, so the constructors can call both without
// checking.
void QarnEventController::connectView_(const char* signal, const char* slot) {
  if (qmlObject() != nullptr) {
    QObject::connect(qmlObject(), signal, this, slot);
  }
}

void QarnEventController::write_(const char* name, const QVariant& value) {
  if (qmlObject() != nullptr) {
    qmlObject()->setProperty(name, value);
  }
}

// Emits no signal, so a selection set from code does not come back as SelectedSignal; only a click
// reports itself.
void QarnEventController::setSelected(bool selected) {
  m_selected = selected;
  write_("selected", selected);
}

void QarnEventController::setViewScale(double scale) { write_("viewScale", scale); }

void QarnEventController::setEditable(bool editable) {
  if (editable == m_editable) {
    return;
  }
  m_editable = editable;
  write_("editable", editable);
}

// The state flips before the signal goes out, so a receiver reads the new value from selected().
// The signal is also sent when a click deselects, which makes that check necessary.
void QarnEventController::Clicked_() {
  setSelected(!m_selected);
  emit SelectedSignal(m_event);
}

void QarnEventController::DoubleClicked_() { emit DoubleClickedSignal(); }

void QarnEventController::Dragged_(int start, int end, bool adjustLeft, bool adjustRight) {
  emit DraggedSignal(m_event, start, end, adjustLeft, adjustRight);
}

// --- regions ---------------------------------------------------------------------------

QColor TimeRegionController::colourOfKind(int kind) {
  // Built once, on the first call. Kind 7 has no entry and so gets the fallback grey, like a
  // negative kind or one above 8.
  static const std::map<int, QColor> timeRegionColours = {
      {0, QColor("#DC143C")}, {1, QColor("#6e3493")}, {2, QColor("#DAA520")}, {3, QColor("#00BFFF")},
      {4, QColor("#0d6d97")}, {5, QColor("#FFFF00")}, {6, QColor("#3da893")}, {8, QColor("#FF66CC")},
  };
  auto it = timeRegionColours.find(kind);
  return it == timeRegionColours.end() ? QColor("#cccccc") : it->second;
}

TimeRegionController::TimeRegionController(const cmn::QarnEvent* event, bool editable, int position, int width,
                                           int kind, QQmlEngine* engine, QObject* parent)
    : QarnEventController(event, editable, engine, QUrl(QString::fromLatin1(kUrl)), parent), m_kind(kind) {
  connectView_(SIGNAL(dragged(int, int, bool, bool)), SLOT(Dragged_(int, int, bool, bool)));
  connectView_(SIGNAL(doubleClicked()), SLOT(DoubleClicked_()));
  if (QObject* view = qmlObject()) {
    QObject::connect(this, SIGNAL(SetBasePosition(int)), view, SIGNAL(basePositionSet(int)));
    QObject::connect(this, SIGNAL(SetViewScale(double)), view, SIGNAL(viewScaleSet(double)));
  }
  write_("baseWidth", width);
  // Must come after the connections above: a signal emitted before its receiver is connected is
  // lost, and the region would not get its position.
  emit SetBasePosition(position);
  write_("baseColor", colourOfKind(kind));
}

TimeRegionController::~TimeRegionController() = default;

// Replaces the base's write to the viewScale property, since this view takes its scale through the
// connected signal.
void TimeRegionController::setViewScale(double scale) { emit SetViewScale(scale); }

// --- caesuras, markers, glyphs -----------------------------------------------------------

TimeLineCaesuraController::TimeLineCaesuraController(const cmn::QarnEvent* event, bool editable, int position,
                                                     QQmlEngine* engine, QObject* parent)
    : QarnEventController(event, editable, engine, QUrl(QString::fromLatin1(kUrl)), parent) {
  connectView_(SIGNAL(doubleClicked()), SLOT(DoubleClicked_()));
  // This view reports only start and end. The two-argument slot forwards to the virtual
  // four-argument one with both adjust flags false.
  connectView_(SIGNAL(dragged(int, int)), SLOT(Dragged_(int, int)));
  write_("basePosition", position);
}

TimeLineCaesuraController::~TimeLineCaesuraController() = default;

TimeLineMarkerController::TimeLineMarkerController(const cmn::QarnEvent* event, bool editable, const QString& label,
                                                   int position, QQmlEngine* engine, QObject* parent)
    : QarnEventController(event, editable, engine, QUrl(QString::fromLatin1(kUrl)), parent) {
  write_("labelText", label);
  write_("basePosition", position);
  connectView_(SIGNAL(doubleClicked()), SLOT(DoubleClicked_()));
  connectView_(SIGNAL(dragged(int, int)), SLOT(Dragged_(int, int)));
}

TimeLineMarkerController::~TimeLineMarkerController() = default;

void TimeLineMarkerController::setLabelVisible(bool visible) { write_("visibleLabel", visible); }

void TimeLineMarkerController::setLabelOffset(int pixels) { write_("labelOffset", pixels); }

TimeLineGlyphController::TimeLineGlyphController(const cmn::QarnEvent* event, bool editable, int position,
                                                 QQmlEngine* engine, QObject* parent, const QString& glyphPath,
                                                 bool enableOsc)
    : QarnEventController(event, editable, engine, QUrl(QString::fromLatin1(kUrl)), parent) {
  connectView_(SIGNAL(doubleClicked()), SLOT(DoubleClicked_()));
  connectView_(SIGNAL(dragged(int, int)), SLOT(Dragged_(int, int)));
  write_("basePosition", position);
  write_("enableOsc", enableOsc);
  // With an empty path the property is left alone, so the view keeps whatever glyph it starts
  // with.
  if (!glyphPath.isEmpty()) {
    write_("glyphPath", glyphPath);
  }
}

TimeLineGlyphController::~TimeLineGlyphController() = default;

}  // namespace qarn::qt
