#include "app/timeline/timeline_controller.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "app/shell/show_manager.h"
#include "app/timeline/bar_controller.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/qarn_event_controller.h"
#include "core/codes.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "core/song_log.h"
#include "core/timeline.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {

enum RegionKind {
  kCut = 0,
  kSkip = 1,
  kRepeat = 2,
  kVamp = 3,
  kTempoScale = 4,
  kTranspose = 5,
  kClick = 6,
  kAmbient = 8
};

// Event items are kept for this much beyond each edge of the view, in pixels, as the
// bar row keeps its lines.
constexpr double kMarginPixels = 240.0;
// A diamond nearer than this to the one drawn before it in its row is not drawn.
constexpr double kCoveredPixels = 4.0;
// A label standing closer than this after a diamond could name either position (the bar
// ruler draws no nearer bar numbers): it is a diamond too.
constexpr double kLabelAfterDiamondPixels = 20.0;

// The playhead line stands this far before its tick (8 ticks at 480 a quarter).
constexpr double kPlayheadLeadUnits = 0.32;

QQuickItem* ItemProperty(QObject* view, const char* name) {
  return view ? view->property(name).value<QQuickItem*>() : nullptr;
}

}  // namespace

TimelineController::TimelineController(QObject* view, QQmlEngine* engine, std::shared_ptr<Interface> player,
                                       std::shared_ptr<ShowManager> showManager, std::shared_ptr<EditModel> editModel,
                                       bool showAudioTail, bool editAllowed, bool showEffectItems, bool oscEnabled)
    : QmlController(view, engine),
      m_player(std::move(player)),
      m_showManager(std::move(showManager)),
      m_editModel(std::move(editModel)),
      m_editAllowed(editAllowed),
      m_showEffectItems(showEffectItems),
      m_oscEnabled(oscEnabled) {
  if (view != nullptr) {
    QObject::connect(view, SIGNAL(timelineScaleChanged(double, bool)), this, SLOT(ViewScaleChanged_(double, bool)));
    QObject::connect(view, SIGNAL(timelineClicked(int)), this, SLOT(TimelineClicked_(int)));
    QObject::connect(view, SIGNAL(rangeSelected(int,int)), this, SLOT(RangeSelected_(int,int)));
    // The bar row keeps items for what is in view.
    QObject::connect(view, SIGNAL(viewStartChanged()), this, SLOT(updateVisibleRange_()));
    QObject::connect(view, SIGNAL(viewEndChanged()), this, SLOT(updateVisibleRange_()));
  }
  connectSetViewStart_();
  m_keyRow = ItemProperty(view, "keyMarkersBar");
  m_tempoRow = ItemProperty(view, "tempoMarkersBar");
  m_meterRow = ItemProperty(view, "meterMarkersBar");
  m_markerRow = ItemProperty(view, "markersBar");
  m_editRow = ItemProperty(view, "editsBar");
  m_sfxRow = ItemProperty(view, "sfxBar");
  m_ambientRow = ItemProperty(view, "ambientSfxBar");
  m_barsRegion = ItemProperty(view, "barsRegion");
  m_playhead = ItemProperty(view, "playheadItem");
  m_bars =
      std::make_unique<BarsBeatsViewController>(m_barsRegion.data(), m_ticksPerUnit, engine, m_editModel, showAudioTail);
  setTicksPerUnit_(m_ticksPerUnit);
  notify::callbackDispatcher.AddCallback(this, notify::names::editControllerMarkerListSelected,
                                         [this](const notify::MarkerListSelection& selection) {
                                           if (!selection.isPlaying) {
                                             setPlayheadPosition(selection.tick);
                                           }
                                         });
}

TimelineController::~TimelineController() {
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  if (m_suspendTimer) {
    delete m_suspendTimer.data();
  }
  m_bars.reset();
  for (auto* list : {&m_editRegions, &m_caesuras, &m_markers, &m_keys, &m_tempos, &m_meters, &m_glyphs}) {
    list->clear();
  }
}

void TimelineController::connectSetViewStart_() {
  if (QObject* view = qmlObject()) {
    m_setViewStartConnection = QObject::connect(this, SIGNAL(SetViewStart_(int)), view, SIGNAL(setViewStart(int)));
  }
}

void TimelineController::setTicksPerUnit_(double ticksPerUnit) {
  m_ticksPerUnit = ticksPerUnit;
  m_bars->setTicksPerUnit(ticksPerUnit);
  if (QObject* view = qmlObject()) {
    view->setProperty("ticksPerUnit", ticksPerUnit);
  }
}

void TimelineController::onSongLoaded(const std::string& songNumber) {
  // A selection drawn on the song before (or on the change log before: switching logs
  // reloads the song) means nothing here.
  if (QObject* view = qmlObject()) {
    QMetaObject::invokeMethod(view, "clearSelection");
  }
  setTicksPerUnit_(TicksPerUnit(m_player->GetTicksPerQuarterNote(songNumber)));
  setViewScale(1.0);
  m_editModel->songNumber = songNumber;
  m_editModel->selectedEvent = nullptr;
  m_showManager->selectSongLogForEditing(songNumber);
  m_editModel->reloadBarsBeats();
  setBaseWidth(std::max(m_player->GetSongLength(songNumber), m_player->GetSongAudioEndTick(songNumber)));
  buildSongItems(true);
}

void TimelineController::setViewScale(double scale) {
  m_viewScale = scale;
  if (QObject* view = qmlObject()) {
    view->setProperty("viewScale", scale);
  }
}

void TimelineController::setBaseWidth(unsigned ticks) {
  if (QObject* view = qmlObject()) {
    view->setProperty("baseWidth", static_cast<int>(std::lround(ticks / m_ticksPerUnit + 200.0)));
  }
}

unsigned TimelineController::viewStartTick() const {
  const int start = qmlObject() ? qmlObject()->property("viewStart").toInt() : 0;
  return static_cast<unsigned>(FirstTickOfUnit(std::max(0, start), m_ticksPerUnit));
}

unsigned TimelineController::viewEndTick() const {
  const int end = qmlObject() ? qmlObject()->property("viewEnd").toInt() : 0;
  return static_cast<unsigned>(FirstTickOfUnit(std::max(0, end), m_ticksPerUnit));
}

void TimelineController::clearItems() {
  clearEventItems();
  m_bars->rebuild();
  updateVisibleRange_();
}

void TimelineController::clearEventItems() {
  for (auto* list : {&m_editRegions, &m_caesuras, &m_markers, &m_keys, &m_tempos, &m_meters, &m_glyphs}) {
    for (auto& item : *list) {
      // Hidden at once: the view item itself goes with the next turn of the event loop.
      if (item->qmlObject() != nullptr) {
        item->qmlObject()->setProperty("visible", false);
      }
    }
    list->clear();
  }
  m_slots.clear();
}

void TimelineController::connectItem_(QarnEventController& item) {
  connect(&item, &QarnEventController::SelectedSignal, this, &TimelineController::onEditRegionSelected);
  connect(&item, &QarnEventController::DoubleClickedSignal, this, &TimelineController::onEditRegionDoubleClicked);
  connect(&item, &QarnEventController::DraggedSignal, this, &TimelineController::onEditRegionDragged);
}

bool TimelineController::isEditList_(const ItemList* list) const {
  return list == &m_editRegions || list == &m_caesuras || list == &m_markers || list == &m_glyphs;
}

int TimelineController::markerLabelWidth_(const QString& labelText) {
  // A TimeLineMarker is its text (the label and a space, at pixel size 10) and 5 pixels.
  if (!m_labelMetrics) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    m_labelMetrics = std::make_unique<QFontMetricsF>(font);
  }
  return static_cast<int>(std::ceil(m_labelMetrics->horizontalAdvance(labelText + QLatin1Char(' ')))) + 5;
}

int TimelineController::labelWidthOf_(EventSlot& slot) {
  if (slot.labelWidth < 0) {
    slot.labelWidth = markerLabelWidth_(slot.label);
  }
  return slot.labelWidth;
}

void TimelineController::buildSongItems(bool initializing) {
  clearEventItems();
  // The visible range is taken again at the end, once the scale is set.
  m_bars->rebuild();
  if (QObject* view = qmlObject()) {
    view->setProperty("viewScale", m_viewScale);
  }
  const CL::SongLog* log = m_player->GetSongLog();
  const TL::Timeline timeline = m_player->GetTimeline();
  // Every tempo change is drawn, also one in the last bar and those between the first and
  // last of a bar, which the timeline's thinned list leaves out.
  const TL::TimelineSequence<TL::Tempo> tempos = m_player->GetTempoChanges();
  const bool editable = m_editAllowed;
  // One allocation: a song may hold a hundred thousand marks, and every regrowth moves
  // them all.
  size_t count = timeline.GetKeys().size() + tempos.size() + timeline.GetMeters().size();
  if (log != nullptr) {
    count += log->GetFermatas().size() + log->GetVamps().size() + log->GetCuts().size() + log->GetRepeats().size() +
             log->GetDisplayCaesurasRef().size() + log->GetMarkers().size() + log->GetTranspositions().size() +
             log->GetClicks().size() + log->GetTempoScales().size() + log->GetSfxs().size() +
             log->GetSfxAmbients().size() + log->GetOscs().size();
  }
  m_slots.reserve(count);

  auto add = [&](EventSlot::Kind kind, const cmn::QarnEvent* e, uint32_t tick, QQuickItem* row,
                 ItemList& list) -> EventSlot& {
    EventSlot& slot = m_slots.emplace_back();
    slot.kind = kind;
    slot.event = e;
    slot.editable = e != nullptr && editable;
    slot.position = unitsOf_(tick);
    slot.row = row;
    slot.list = &list;
    return slot;
  };
  auto region = [&](const cmn::QarnEvent& e, int kind, QQuickItem* row) {
    EventSlot& slot = add(EventSlot::Kind::Region, &e, e.abs_time(), row, m_editRegions);
    slot.width = unitsOf_(e.GetLengthTicks());
    slot.regionKind = kind;
  };
  auto marker = [&](const cmn::QarnEvent* e, const QString& text, uint32_t tick, QQuickItem* row, ItemList& list) {
    EventSlot& slot = add(EventSlot::Kind::Marker, e, tick, row, list);
    slot.label = QStringLiteral(" ") + text;
    slot.labelWidth = -1;
  };
  auto glyph = [&](const cmn::QarnEvent& e, const QString& path) {
    add(EventSlot::Kind::Glyph, &e, e.abs_time(), m_sfxRow, m_glyphs).glyphPath = path;
  };

  if (log != nullptr) {
    for (const auto& e : log->GetFermatas())
      region(e, kSkip, m_editRow);
    for (const auto& e : log->GetVamps())
      region(e, kVamp, m_editRow);
    for (const auto& e : log->GetCuts())
      region(e, kCut, m_editRow);
    for (const auto& e : log->GetRepeats())
      region(e, kRepeat, m_editRow);
    for (const auto& e : log->GetDisplayCaesurasRef())
      add(EventSlot::Kind::Caesura, &e, e.abs_time(), m_editRow, m_caesuras);
    for (const auto& e : log->GetMarkers())
      marker(&e, QString::fromStdString(e.value()), e.abs_time(), m_markerRow, m_markers);
  }
  for (const auto& key : timeline.GetKeys()) {
    marker(nullptr, QString::fromStdString(Keys::keyNameFromSig(key.sharps_flats, key.mode)), key.tick, m_keyRow,
           m_keys);
  }
  if (log != nullptr) {
    for (const auto& e : log->GetTranspositions())
      region(e, kTranspose, m_keyRow);
  }
  for (const auto& tempo : tempos) {
    marker(nullptr, QString::number(tempo.bpm(24), 'f', 2), tempo.tick, m_tempoRow, m_tempos);
  }
  for (const auto& meter : timeline.GetMeters()) {
    marker(nullptr, QString::number(meter.numerator) + QStringLiteral("/") + QString::number(meter.denominator),
           meter.tick, m_meterRow, m_meters);
  }
  if (log != nullptr) {
    for (const auto& e : log->GetClicks())
      region(e, kClick, m_meterRow);
    for (const auto& e : log->GetTempoScales())
      region(e, kTempoScale, m_tempoRow);
    if (m_showEffectItems) {
      for (const auto& e : log->GetSfxs())
        glyph(e, QString());
      for (const auto& e : log->GetSfxAmbients())
        region(e, kAmbient, m_ambientRow);
    }
    for (const auto& e : log->GetOscs())
      glyph(e, QStringLiteral("qrc:/images/lan.svg"));
  }
  assignLanes_();
  ViewScaleChanged_(m_viewScale, initializing);
}

void TimelineController::assignLanes_() {
  // Per row, in start order: a region takes the first lane free at its start; regions
  // that overlap one another, directly or through others, share their lane count.
  std::vector<EventSlot*> regions;
  for (EventSlot& slot : m_slots) {
    if (slot.kind == EventSlot::Kind::Region) {
      regions.push_back(&slot);
    }
  }
  std::stable_sort(regions.begin(), regions.end(), [](const EventSlot* a, const EventSlot* b) {
    return a->row.data() != b->row.data() ? std::less<QQuickItem*>()(a->row.data(), b->row.data())
                                          : a->position < b->position;
  });
  size_t first = 0;
  while (first < regions.size()) {
    // One cluster: the regions up to the first that starts at or after all before end.
    std::vector<int64_t> laneEnds;
    int64_t clusterEnd = 0;
    size_t last = first;
    for (; last < regions.size(); ++last) {
      EventSlot& slot = *regions[last];
      const int64_t start = slot.position;
      const int64_t end = start + std::max(slot.width, 1);
      if (last > first && (slot.row.data() != regions[first]->row.data() || start >= clusterEnd)) {
        break;
      }
      const auto free = std::find_if(laneEnds.begin(), laneEnds.end(), [&](int64_t e) { return e <= start; });
      if (free == laneEnds.end()) {
        slot.lane = static_cast<int>(laneEnds.size());
        laneEnds.push_back(end);
      } else {
        slot.lane = static_cast<int>(free - laneEnds.begin());
        *free = end;
      }
      clusterEnd = std::max(clusterEnd, end);
    }
    for (size_t i = first; i < last; ++i) {
      regions[i]->lanes = static_cast<int>(laneEnds.size());
    }
    first = last;
  }
}

void TimelineController::makeItem_(EventSlot& slot) {
  QQmlEngine* eng = engine();
  QQuickItem* row = slot.row.data();
  std::unique_ptr<QarnEventController> item;
  switch (slot.kind) {
    case EventSlot::Kind::Region:
      item = std::make_unique<TimeRegionController>(slot.event, slot.editable, slot.position, slot.width,
                                                    slot.regionKind, eng, row);
      if (QObject* view = item->qmlObject()) {
        view->setProperty("lanes", slot.lanes);
        view->setProperty("lane", slot.lane);
      }
      break;
    case EventSlot::Kind::Caesura:
      item = std::make_unique<TimeLineCaesuraController>(slot.event, slot.editable, slot.position, eng, row);
      break;
    case EventSlot::Kind::Marker: {
      auto marker =
          std::make_unique<TimeLineMarkerController>(slot.event, slot.editable, slot.label, slot.position, eng, row);
      if (!slot.labelVisible) {
        marker->setLabelVisible(false);
      }
      if (slot.labelOffset != 0) {
        marker->setLabelOffset(slot.labelOffset);
      }
      item = std::move(marker);
      break;
    }
    case EventSlot::Kind::Glyph: {
      // The product's OSC switch dims and locks OSC cues only: an effect cue opens its
      // tool on a double-click in every product.
      const bool active = m_oscEnabled || slot.event == nullptr || slot.event->code() != codes::OSC;
      item = std::make_unique<TimeLineGlyphController>(slot.event, slot.editable, slot.position, eng, row,
                                                       slot.glyphPath, active);
      break;
    }
  }
  item->setViewScale(m_viewScale);
  if (slot.selected) {
    item->setSelected(true);
  }
  if (isEditList_(slot.list)) {
    connectItem_(*item);
  }
  slot.item = item.get();
  slot.list->push_back(std::move(item));
}

void TimelineController::dropItem_(EventSlot& slot) {
  auto* view = qobject_cast<QQuickItem*>(slot.item->qmlObject());
  if (view != nullptr) {
    // An item the mouse holds (a drag under way) stays until it is let go.
    if (QQuickWindow* window = view->window()) {
      QQuickItem* grabber = window->mouseGrabberItem();
      if (grabber != nullptr && (grabber == view || view->isAncestorOf(grabber))) {
        return;
      }
    }
    // Hidden at once: the view item itself goes with the next turn of the event loop.
    view->setVisible(false);
  }
  ItemList& list = *slot.list;
  list.erase(std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == slot.item; }));
  slot.item = nullptr;
}

void TimelineController::materializeEvents_(int startUnits, int endUnits) {
  if (qmlObject() == nullptr || m_slots.empty()) {
    return;
  }
  const double scale = std::max(m_viewScale, 0.01);
  const double from = startUnits - kMarginPixels / scale;
  const double to = std::max(startUnits, endUnits) + kMarginPixels / scale;
  for (EventSlot& slot : m_slots) {
    // A glyph stands 10 pixels left of its tick, a diamond 4; a label reaches right; a
    // mark beside others at its position starts its offset further right.
    const double left = slot.position + (slot.labelOffset - 10.0) / scale;
    // A label not measured has never been shown: its mark is a diamond.
    const int reach = slot.labelWidth < 0 ? 10 : slot.labelWidth;
    const double right = slot.position + std::max<double>(slot.width, (slot.labelOffset + reach) / scale);
    const bool near = right >= from && left <= to && slot.row && !slot.covered;
    if (near && slot.item == nullptr) {
      makeItem_(slot);
    } else if (!near && slot.item != nullptr) {
      dropItem_(slot);
    }
  }
}

void TimelineController::layOutLabels_() {
  // Each row alone, by position: the events at one position form a group whose labels
  // stand side by side, left to right while each ends 10 pixels short of the next
  // position with room left for the rest of its group as diamonds, 10 pixels apart; from
  // the first that does not fit on they are diamonds. So a second event on a position
  // never takes the first one's name away where that name alone fits. A position closer
  // than kLabelAfterDiamondPixels after a diamond shows diamonds only.
  for (const ItemList* list : {&m_markers, &m_keys, &m_tempos, &m_meters}) {
    std::vector<EventSlot*> row;
    for (EventSlot& slot : m_slots) {
      if (slot.list == list) {
        row.push_back(&slot);
      }
    }
    double lastShownX = -1e18;
    double lastDiamondX = -1e18;
    for (size_t first = 0; first < row.size();) {
      size_t end = first + 1;
      while (end < row.size() && row[end]->position == row[first]->position) {
        ++end;
      }
      const long x = std::lround(row[first]->position * m_viewScale);
      const double nextX =
          end == row.size() ? 1e18 : static_cast<double>(std::lround(row[end]->position * m_viewScale));
      int offset = 0;
      bool labels = static_cast<double>(x) >= lastDiamondX + kLabelAfterDiamondPixels;
      for (size_t i = first; i < end; ++i) {
        EventSlot& slot = *row[i];
        // Measured only while it might fit: a label is at least 5 pixels wide.
        const double rest = 10.0 * static_cast<double>(end - i - 1) + 10;
        const double at = static_cast<double>(x) + offset;
        labels = labels && at + 5 + rest < nextX && at + labelWidthOf_(slot) + rest < nextX;
        const bool visible = labels;
        // A diamond too near the last one shown, or one after the first of a group that
        // would reach the next position, is left out; a label never is, it fits.
        const bool covered =
            !visible && (at < lastShownX + kCoveredPixels || (i != first && at + kCoveredPixels > nextX));
        if (!covered) {
          lastShownX = at;
          if (!visible) {
            lastDiamondX = at;
          }
        }
        auto* item = static_cast<TimeLineMarkerController*>(slot.item);
        if (visible != slot.labelVisible) {
          slot.labelVisible = visible;
          if (item != nullptr) {
            item->setLabelVisible(visible);
          }
        }
        if (offset != slot.labelOffset) {
          slot.labelOffset = offset;
          if (item != nullptr) {
            item->setLabelOffset(offset);
          }
        }
        slot.covered = covered;
        offset += visible ? labelWidthOf_(slot) : 10;
      }
      first = end;
    }
  }
}

void TimelineController::ViewScaleChanged_(double val, bool /*initializing*/) {
  m_viewScale = val;
  for (auto* list : {&m_editRegions, &m_caesuras, &m_markers, &m_keys, &m_tempos, &m_meters, &m_glyphs}) {
    for (auto& item : *list) {
      item->setViewScale(val);
    }
  }
  layOutLabels_();
  if (m_playhead) {
    m_playhead->setProperty("viewScale", val);
  }
  m_bars->setViewScale(val, false);
  updateVisibleRange_();
  // No re-anchoring through SetViewStart_ here: the view has already placed its scroll
  // for the new scale (keeping the playhead where it stood), and a whole view unit
  // written back would pull it up to a unit's pixels to the right on every step of an
  // animated zoom.
}

void TimelineController::updateVisibleRange_() {
  QObject* view = qmlObject();
  if (view == nullptr) {
    return;
  }
  // From the values viewStart and viewEnd are bound to, not from those two: a scroll
  // notifies one before the other is re-evaluated, and a range made of an old end and a
  // new start would bind items for everything between two pages.
  if (!m_flick) {
    m_flick = view->findChild<QQuickItem*>(QStringLiteral("timelineFlickable"));
  }
  if (m_flick) {
    const double scale = view->property("viewScale").toDouble();
    const double contentX = m_flick->property("contentX").toDouble();
    const double padding = view->property("paddingBeforeTimelineStart").toDouble();
    if (scale > 0) {
      const int start = static_cast<int>(contentX / scale);
      const int end = static_cast<int>((contentX - padding + m_flick->width()) / scale);
      m_bars->setVisibleRange(start, end);
      materializeEvents_(start, end);
      return;
    }
  }
  const int start = view->property("viewStart").toInt();
  const int end = view->property("viewEnd").toInt();
  m_bars->setVisibleRange(start, end);
  materializeEvents_(start, end);
}

void TimelineController::setPlayheadPosition(unsigned tick) {
  if (!m_playhead) {
    return;
  }
  const double shifted = static_cast<double>(tick) - kPlayheadLeadUnits * m_ticksPerUnit;
  m_playhead->setProperty("basePos", static_cast<int>(std::lround(shifted / m_ticksPerUnit)));
  QObject* view = qmlObject();
  if (view == nullptr) {
    return;
  }
  const int64_t start = FirstTickOfUnit(view->property("viewStart").toInt(), m_ticksPerUnit);
  const int64_t end = FirstTickOfUnit(view->property("viewEnd").toInt(), m_ticksPerUnit);
  const int64_t t = tick;
  if (t < start || t > end) {
    emit SetViewStart_(unitsOf_(tick));
  }
}

void TimelineController::suspendViewFollow(int ms) {
  if (!m_setViewStartConnection || !QObject::disconnect(m_setViewStartConnection)) {
    return;
  }
  m_setViewStartConnection = {};
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  m_suspendTimer = timer;
  connect(timer, &QTimer::timeout, this, [this, timer] {
    connectSetViewStart_();
    timer->deleteLater();
  });
  timer->start(ms);
}

void TimelineController::TimelineClicked_(int x) {
  emit timelineClicked();
  // A press in the band before the content, or a drag back past it, counts as 0.
  const auto at =
      static_cast<uint32_t>(std::clamp<int64_t>(FirstTickOfUnit(std::max(0, x), m_ticksPerUnit), 0, UINT32_MAX));
  const uint32_t length = m_player->GetSongLength(m_player->GetCurrentSongNumber());
  const uint32_t t = std::min(at, length);
  m_player->Seek(m_editModel->barsBeats ? m_editModel->barsBeats->nearestTick(t) : t);
}

int64_t TimelineController::nearestBarOrBeat_(int64_t tick) const {
  if (tick <= 0 || !m_editModel->barsBeats || m_editModel->barsBeats->entries().empty()) {
    return tick;
  }
  const auto t = static_cast<uint32_t>(std::min<int64_t>(tick, UINT32_MAX));
  // A beat the user cannot see is no place to land: at beats a few pixels apart the
  // pointer just right of a bar line would otherwise take the hidden beat after it.
  // At the lowest zooms the bar row thins out bar lines too: only a drawn one is taken.
  if (m_viewScale < BarController::kBeatVisibilityThreshold) {
    if (m_bars && m_bars->scale() == m_viewScale) {
      if (const auto drawn = m_bars->nearestShownBarTick(t)) {
        return *drawn;
      }
    }
    return m_editModel->barsBeats->nearestBarTick(t);
  }
  return m_editModel->barsBeats->nearestTick(t);
}

void TimelineController::RangeSelected_(int startTick, int endTick) {
  QObject* view = qmlObject();
  if (view == nullptr) {
    return;
  }
  const auto snapped = [this](int tick) { return static_cast<uint32_t>(nearestBarOrBeat_(std::max(0, tick))); };
  const uint32_t start = snapped(startTick);
  const uint32_t end = snapped(endTick);
  // Units for the band, ticks for the tools: a unit's first tick can lie most of a unit
  // before the bar or beat, which at fine clicks is nearer the one before it.
  view->setProperty("selectionStart", unitsOf_(start));
  view->setProperty("selectionEnd", unitsOf_(end));
  view->setProperty("selectionStartTick", static_cast<int>(start));
  view->setProperty("selectionEndTick", static_cast<int>(end));
}

void TimelineController::clearSelection() {
  if (QObject* view = qmlObject()) {
    view->setProperty("selecting", false);
    view->setProperty("selectionActive", false);
  }
}

void TimelineController::setSlotSelected_(EventSlot& slot, bool selected) {
  slot.selected = selected;
  if (slot.item != nullptr) {
    slot.item->setSelected(selected);
  }
}

void TimelineController::onEditRegionSelected(const cmn::QarnEvent* event) {
  for (EventSlot& slot : m_slots) {
    if (isEditList_(slot.list)) {
      setSlotSelected_(slot, slot.event == event);
    }
  }
  emit EditSelectedSignal(event);
}

void TimelineController::onEditRegionDoubleClicked() { emit EditDoubleClickedSignal(); }

void TimelineController::onEditRegionDragged(const cmn::QarnEvent* event, int start, int end, bool adjustLeft,
                                             bool adjustRight) {
  const auto slot = std::find_if(m_slots.begin(), m_slots.end(), [event](const EventSlot& s) { return s.event == event; });
  if (event == nullptr || slot == m_slots.end()) {
    return;
  }
  // The view reports where the item was dropped in whole view units. Its item was drawn
  // at the event's tick truncated to a unit, so only the distance moved counts, and it
  // is applied to the event's own ticks: a moved region keeps its length to the tick.
  auto snapped = [this](int64_t tick) { return nearestBarOrBeat_(tick); };
  auto moved = [this](int from, int to) { return static_cast<int64_t>(std::llround((to - from) * m_ticksPerUnit)); };
  int64_t newStart = event->start();
  int64_t newEnd = event->IsPairedEvent() ? int64_t{event->end()} : newStart;
  if (adjustRight && !adjustLeft) {
    newEnd = snapped(newEnd + moved(slot->position + slot->width, end));
  } else {
    // The start lands on the bar or beat nearest to the drop; a whole move takes the
    // end along by the same number of ticks.
    const int64_t landed = snapped(newStart + moved(slot->position, start));
    if (!adjustLeft) {
      newEnd += landed - newStart;
    }
    newStart = landed;
  }
  if (!event->IsPairedEvent()) {
    newEnd = newStart;
  }
  auto asInt = [](int64_t tick) { return static_cast<int>(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX)); };
  emit EditDraggedSignal(event, asInt(newStart), asInt(newEnd), adjustLeft, adjustRight);
  suspendViewFollow(100);
}

void TimelineController::selectEvent(const EventInfoItem& info) {
  for (EventSlot& slot : m_slots) {
    if (!isEditList_(slot.list)) {
      continue;
    }
    const bool match = slot.event != nullptr && EventInfoItem::fromEvent(*slot.event) == info;
    setSlotSelected_(slot, match);
    if (match && qmlObject() != nullptr) {
      // Directly, not through the connection a suspension cuts: the edit controller
      // suspends following before the list's row reaches here. The scroll makes the
      // event's item, selected, if it had none.
      QMetaObject::invokeMethod(qmlObject(), "setViewStart", Q_ARG(int, unitsOf_(info.start)));
    }
  }
}

void TimelineController::selectMarker(const MarkerInfoItem& info) {
  for (EventSlot& slot : m_slots) {
    if (slot.list == &m_markers) {
      const cmn::QarnEvent* e = slot.event;
      setSlotSelected_(slot, e != nullptr && e->value() == info.name && e->abs_time() == info.tick);
    }
  }
}

}  // namespace qarn::qt
