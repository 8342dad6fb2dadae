#pragma once
// Fills the timeline view with the current song's bars and beats, keys, tempos,
// meters, markers and change-log edits; keeps the items' zoom in step with the view,
// follows the playhead, seeks on a click and relays the edit items' selection,
// double-click and drag. Wraps the view the main window names "timelineControl".
// A view unit follows the song's resolution (timeline_units.h). GUI thread only;
// errors of the player interface and of the bars and beats pass to the caller.
//
// Drawing only what is seen: every event of the song is held as data (position, label
// and its width, label and selection state), so label thinning and selection do not
// need the items. An event's item exists only while the event is in the visible range
// plus a margin; it is made with the event's state and goes when the event leaves.

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "app/shell/qml_controller.h"
#include "app/timeline/event_info_item.h"
#include "app/timeline/timeline_units.h"
#include "core/qarn_event.h"

class Interface;
class QFontMetricsF;
class QQuickItem;
class QTimer;

namespace qarn {
class ShowManager;
}

namespace qarn::qt {

class BarsBeatsViewController;
class EditModel;
class QarnEventController;
class TimeLineMarkerController;

class TimelineController : public QmlController {
  Q_OBJECT

 public:
  TimelineController(QObject* view, QQmlEngine* engine, std::shared_ptr<Interface> player,
                     std::shared_ptr<ShowManager> showManager, std::shared_ptr<EditModel> editModel, bool showAudioTail,
                     bool editAllowed, bool showEffectItems, bool oscEnabled);
  ~TimelineController() override;

  // Resets the zoom, takes the song for editing, sizes the content and builds.
  void onSongLoaded(const std::string& songNumber);
  void setPlayheadPosition(unsigned tick);
  void buildSongItems(bool initializing);
  void rebuildSongItems() { buildSongItems(false); }
  // Deletes every item and rebuilds the bar row.
  void clearItems();
  // Deletes the event items only (they point into the log an edit is about to change);
  // the bar row stands until the build that follows the edit.
  void clearEventItems();
  // Cuts the view's following for ms milliseconds; a request while one runs is ignored.
  void suspendViewFollow(int ms);
  bool viewFollowSuspended() const { return !m_setViewStartConnection; }
  // Selects the items of the event chosen in the event list and scrolls it to the
  // left edge, also while following is suspended.
  void selectEvent(const EventInfoItem& info);
  void selectMarker(const MarkerInfoItem& info);
  // Leaves no range selected, as a click on the timeline does: the edit tools then open
  // where the playhead stands.
  void clearSelection();
  void setViewScale(double scale);
  void setBaseWidth(unsigned ticks);
  unsigned viewStartTick() const;
  unsigned viewEndTick() const;
  // The next build makes items editable exactly when this is set.
  void setEditAllowed(bool allowed) { m_editAllowed = allowed; }

  double viewScale() const { return m_viewScale; }
  // The current song's ticks per view unit, also the view's "ticksPerUnit".
  double ticksPerUnit() const { return m_ticksPerUnit; }
  BarsBeatsViewController* barRow() const { return m_bars.get(); }
  // The items alive now (those near the view), in song order within one pass.
  const std::vector<std::unique_ptr<QarnEventController>>& editRegions() const { return m_editRegions; }
  const std::vector<std::unique_ptr<QarnEventController>>& caesuras() const { return m_caesuras; }
  const std::vector<std::unique_ptr<QarnEventController>>& markers() const { return m_markers; }
  const std::vector<std::unique_ptr<QarnEventController>>& keys() const { return m_keys; }
  const std::vector<std::unique_ptr<QarnEventController>>& tempos() const { return m_tempos; }
  const std::vector<std::unique_ptr<QarnEventController>>& meters() const { return m_meters; }
  const std::vector<std::unique_ptr<QarnEventController>>& glyphs() const { return m_glyphs; }

 signals:
  void SetViewStart_(int val);
  void EditSelectedSignal(const cmn::QarnEvent* event);
  void EditDoubleClickedSignal();
  void EditDraggedSignal(const cmn::QarnEvent* event, int start, int end, bool adjustLeft, bool adjustRight);
  void timelineClicked();

 public slots:
  void ViewScaleChanged_(double val, bool initializing);
  void TimelineClicked_(int x);
  // Puts a dragged range's ends (ticks under the pointer) on the nearest bar or beat, as
  // a dropped edit lands.
  void RangeSelected_(int startTick, int endTick);
  void onEditRegionSelected(const cmn::QarnEvent* event);
  void onEditRegionDoubleClicked();
  void onEditRegionDragged(const cmn::QarnEvent* event, int start, int end, bool adjustLeft, bool adjustRight);

 private slots:
  void updateVisibleRange_();

 private:
  using ItemList = std::vector<std::unique_ptr<QarnEventController>>;
  // One event item as data.
  struct EventSlot {
    enum class Kind { Region, Caesura, Marker, Glyph };
    Kind kind = Kind::Region;
    const cmn::QarnEvent* event = nullptr;  // null for keys, tempos and meters
    bool editable = false;
    int position = 0;  // view units
    int width = 0;     // view units; regions only
    int regionKind = 0;
    // Regions of one row that overlap stand in lanes: this one's, of how many.
    int lane = 0;
    int lanes = 1;
    QString label;        // markers, keys, tempos, meters: the item's labelText
    // Pixels: a labelled item's width (its text + 5), else a glyph's; -1 for a label not
    // measured yet (measured when its width decides something: a song may hold many
    // thousands of marks, and few of them show a label).
    int labelWidth = 20;
    bool labelVisible = true;
    int labelOffset = 0;  // pixels right of the position: beside events at the same position
    // A diamond drawn within a few pixels of the one before it in its row: it could be
    // neither seen nor clicked apart, so it gets no item until a zoom parts them.
    bool covered = false;
    QString glyphPath;
    QPointer<QQuickItem> row;
    bool selected = false;
    ItemList* list = nullptr;
    QarnEventController* item = nullptr;  // while near the view
  };

  void connectSetViewStart_();
  // Takes the song's resolution for every conversion, here, in the bar row and in the view.
  void setTicksPerUnit_(double ticksPerUnit);
  int unitsOf_(uint32_t tick) const { return UnitsOfTick(tick, m_ticksPerUnit); }
  // The bar or beat nearest to a tick, where dropped edits and dragged ranges land; the
  // tick itself at or before 0 or without bars. Only the lines the bar row draws at the
  // current zoom count: where it hides the beats, the nearest bar.
  int64_t nearestBarOrBeat_(int64_t tick) const;
  // Gives the regions of each row that overlap one another lanes of their own.
  void assignLanes_();
  // Labels that fit before the next position show, others shrink to diamonds; events at
  // one position stand side by side; diamonds that crowd one spot are covered.
  void layOutLabels_();
  void connectItem_(QarnEventController& item);
  bool isEditList_(const ItemList* list) const;
  // Makes the items of the events near [startUnits, endUnits] and drops the others.
  void materializeEvents_(int startUnits, int endUnits);
  void makeItem_(EventSlot& slot);
  void dropItem_(EventSlot& slot);
  int markerLabelWidth_(const QString& labelText);
  // The slot's labelWidth, measured the first time it is asked for.
  int labelWidthOf_(EventSlot& slot);
  void setSlotSelected_(EventSlot& slot, bool selected);

  std::shared_ptr<Interface> m_player;
  std::shared_ptr<ShowManager> m_showManager;
  std::shared_ptr<EditModel> m_editModel;
  QPointer<QQuickItem> m_keyRow, m_tempoRow, m_meterRow, m_markerRow, m_editRow, m_sfxRow, m_ambientRow;
  QPointer<QQuickItem> m_barsRegion;
  QPointer<QObject> m_playhead;
  QPointer<QQuickItem> m_flick;
  double m_viewScale = 1.0;
  double m_ticksPerUnit = TicksPerUnit(480);
  bool m_editAllowed = false;
  bool m_showEffectItems = true;
  bool m_oscEnabled = true;
  std::vector<std::unique_ptr<QarnEventController>> m_editRegions, m_caesuras, m_markers, m_keys, m_tempos, m_meters,
      m_glyphs;
  std::vector<EventSlot> m_slots;
  std::unique_ptr<QFontMetricsF> m_labelMetrics;
  std::unique_ptr<BarsBeatsViewController> m_bars;
  QMetaObject::Connection m_setViewStartConnection;
  QPointer<QTimer> m_suspendTimer;
};

}  // namespace qarn::qt
