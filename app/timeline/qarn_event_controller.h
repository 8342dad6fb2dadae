#pragma once
// The controllers of the timeline's event items: time regions (edits with a length),
// caesura marks, labelled markers (markers, keys, tempos, meters) and glyphs (effect
// and OSC cues). Each owns its view item, created under a row of the timeline, and
// relays the item's click, double-click and drag. GUI thread only.

#include <QColor>
#include <QString>

#include <map>

#include "app/shell/qml_controller.h"
#include "core/qarn_event.h"

class QQmlComponent;
class QQuickItem;

namespace qarn::qt {

class QarnEventController : public QmlController {
  Q_OBJECT

 public:
  // Creates the view from `url` under `parent` (a row of the timeline). `event` is not
  // owned; null for keys, tempos and meters.
  QarnEventController(const cmn::QarnEvent* event, bool editable, QQmlEngine* engine, const QUrl& url, QObject* parent);

  // The engine's one compiled component for a view URL: a timeline makes many items
  // of each kind at every build. It lives as long as the engine.
  static QQmlComponent& componentFor(QQmlEngine* engine, const QUrl& url);

  const cmn::QarnEvent* event() const { return m_event; }
  bool editable() const { return m_editable; }
  bool selected() const { return m_selected; }
  void setSelected(bool selected);
  virtual void setViewScale(double scale);
  void setEditable(bool editable);

 signals:
  void SelectedSignal(const cmn::QarnEvent* event);
  void DoubleClickedSignal();
  void DraggedSignal(const cmn::QarnEvent* event, int start, int end, bool adjustLeft, bool adjustRight);

 public slots:
  virtual void Clicked_();
  virtual void DoubleClicked_();
  // start and end in view units.
  virtual void Dragged_(int start, int end, bool adjustLeft, bool adjustRight);
  void Dragged_(int start, int end, bool adjustLeft) { Dragged_(start, end, adjustLeft, false); }
  void Dragged_(int start, int end) { Dragged_(start, end, false, false); }

 protected:
  void connectView_(const char* signal, const char* slot);
  void write_(const char* name, const QVariant& value);

 private:
  const cmn::QarnEvent* m_event = nullptr;
  bool m_editable = false;
  bool m_selected = false;
};

class TimeRegionController : public QarnEventController {
  Q_OBJECT

 public:
  static constexpr const char* kUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeRegion.qml";
  // The colour of each region kind; a kind not listed is drawn in "#cccccc".
  static QColor colourOfKind(int kind);

  TimeRegionController(const cmn::QarnEvent* event, bool editable, int position, int width, int kind,
                       QQmlEngine* engine, QObject* parent);
  ~TimeRegionController() override;
  int kind() const { return m_kind; }
  void setViewScale(double scale) override;

 signals:
  void SetBasePosition(int position);
  void SetViewScale(double scale);

 private:
  int m_kind = 0;
};

class TimeLineCaesuraController : public QarnEventController {
  Q_OBJECT

 public:
  static constexpr const char* kUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeLineCaesura.qml";
  TimeLineCaesuraController(const cmn::QarnEvent* event, bool editable, int position, QQmlEngine* engine,
                            QObject* parent);
  ~TimeLineCaesuraController() override;
};

class TimeLineMarkerController : public QarnEventController {
  Q_OBJECT

 public:
  static constexpr const char* kUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeLineMarker.qml";
  TimeLineMarkerController(const cmn::QarnEvent* event, bool editable, const QString& label, int position,
                           QQmlEngine* engine, QObject* parent);
  ~TimeLineMarkerController() override;
  void setLabelVisible(bool visible);
  // Pixels right of its position where the label (or diamond) is drawn: the second of
  // two events at one position stands beside the first instead of on it.
  void setLabelOffset(int pixels);
};

class TimeLineGlyphController : public QarnEventController {
  Q_OBJECT

 public:
  static constexpr const char* kUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimeLineGlyph.qml";
  TimeLineGlyphController(const cmn::QarnEvent* event, bool editable, int position, QQmlEngine* engine, QObject* parent,
                          const QString& glyphPath, bool enableOsc);
  ~TimeLineGlyphController() override;
};

}  // namespace qarn::qt
