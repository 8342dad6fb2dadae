#include "app/timeline/timeline_controller.h"

#include <QQuickItem>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "app/shell/show_manager.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/qarn_event_controller.h"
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

int UnitsOf(uint32_t tick) { return static_cast<int>(tick / TimelineController::kTicksPerUnit); }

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
      std::make_unique<BarsBeatsViewController>(m_barsRegion.data(), kTicksPerUnit, engine, m_editModel, showAudioTail);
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

void TimelineController::onSongLoaded(const std::string& songNumber) {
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
    view->setProperty("baseWidth", static_cast<int>(std::lround(ticks / kTicksPerUnit + 200.0)));
  }
}

unsigned TimelineController::viewStartTick() const {
  const int start = qmlObject() ? qmlObject()->property("viewStart").toInt() : 0;
  return static_cast<unsigned>(std::max(0, start) * kTicksPerUnit);
}

unsigned TimelineController::viewEndTick() const {
  const int end = qmlObject() ? qmlObject()->property("viewEnd").toInt() : 0;
  return static_cast<unsigned>(std::max(0, end) * kTicksPerUnit);
}

void TimelineController::clearItems() {
  for (auto* list : {&m_editRegions, &m_caesuras, &m_markers, &m_keys, &m_tempos, &m_meters, &m_glyphs}) {
    for (auto& item : *list) {
      // Hidden at once: the view item itself goes with the next turn of the event loop.
      if (item->qmlObject() != nullptr) {
        item->qmlObject()->setProperty("visible", false);
      }
    }
    list->clear();
  }
  m_bars->rebuild();
  updateVisibleRange_();
}

void TimelineController::connectItem_(QarnEventController& item) {
  connect(&item, &QarnEventController::SelectedSignal, this, &TimelineController::onEditRegionSelected);
  connect(&item, &QarnEventController::DoubleClickedSignal, this, &TimelineController::onEditRegionDoubleClicked);
  connect(&item, &QarnEventController::DraggedSignal, this, &TimelineController::onEditRegionDragged);
}

void TimelineController::buildSongItems(bool initializing) {
  clearItems();
  if (QObject* view = qmlObject()) {
    view->setProperty("viewScale", m_viewScale);
  }
  const CL::SongLog* log = m_player->GetSongLog();
  const TL::Timeline timeline = m_player->GetTimeline();
  QQmlEngine* eng = engine();
  const bool editable = m_editAllowed;

  auto region = [&](const cmn::QarnEvent& e, int kind, QQuickItem* row) {
    m_editRegions.push_back(std::make_unique<TimeRegionController>(&e, editable, UnitsOf(e.abs_time()),
                                                                   UnitsOf(e.GetLengthTicks()), kind, eng, row));
  };
  auto label = [&](const QString& text, uint32_t tick, QQuickItem* row,
                   std::vector<std::unique_ptr<QarnEventController>>& list) {
    list.push_back(std::make_unique<TimeLineMarkerController>(nullptr, false, QStringLiteral(" ") + text, UnitsOf(tick),
                                                              eng, row));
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
    for (const auto& e : log->GetDisplayCaesurasRef()) {
      m_caesuras.push_back(
          std::make_unique<TimeLineCaesuraController>(&e, editable, UnitsOf(e.abs_time()), eng, m_editRow));
    }
    for (const auto& e : log->GetMarkers()) {
      m_markers.push_back(std::make_unique<TimeLineMarkerController>(
          &e, editable, QStringLiteral(" ") + QString::fromStdString(e.value()), UnitsOf(e.abs_time()), eng,
          m_markerRow));
    }
  }
  for (const auto& key : timeline.GetKeys()) {
    label(QString::fromStdString(Keys::keyNameFromSig(key.sharps_flats, key.mode)), key.tick, m_keyRow, m_keys);
  }
  if (log != nullptr) {
    for (const auto& e : log->GetTranspositions())
      region(e, kTranspose, m_keyRow);
  }
  for (const auto& tempo : timeline.GetTempos()) {
    label(QString::number(tempo.bpm(24), 'f', 2), tempo.tick, m_tempoRow, m_tempos);
  }
  for (const auto& meter : timeline.GetMeters()) {
    label(QString::number(meter.numerator) + QStringLiteral("/") + QString::number(meter.denominator), meter.tick,
          m_meterRow, m_meters);
  }
  if (log != nullptr) {
    for (const auto& e : log->GetClicks())
      region(e, kClick, m_meterRow);
    for (const auto& e : log->GetTempoScales())
      region(e, kTempoScale, m_tempoRow);
    if (m_showEffectItems) {
      for (const auto& e : log->GetSfxs()) {
        m_glyphs.push_back(std::make_unique<TimeLineGlyphController>(&e, editable, UnitsOf(e.abs_time()), eng, m_sfxRow,
                                                                     QString(), m_oscEnabled));
      }
      for (const auto& e : log->GetSfxAmbients())
        region(e, kAmbient, m_ambientRow);
    }
    for (const auto& e : log->GetOscs()) {
      m_glyphs.push_back(std::make_unique<TimeLineGlyphController>(
          &e, editable, UnitsOf(e.abs_time()), eng, m_sfxRow, QStringLiteral("qrc:/images/lan.svg"), m_oscEnabled));
    }
  }
  forEachEditItem_([this](QarnEventController& item) { connectItem_(item); });
  hideOverlappingLabels_();
  ViewScaleChanged_(m_viewScale, initializing);
}

template <typename F>
void TimelineController::forEachEditItem_(F&& f) {
  for (auto* list : {&m_editRegions, &m_caesuras, &m_markers, &m_glyphs}) {
    for (auto& item : *list) {
      f(*item);
    }
  }
}

void TimelineController::hideOverlappingLabels_() {
  for (auto* list : {&m_markers, &m_keys, &m_tempos, &m_meters}) {
    if (list->size() < 2) {
      continue;
    }
    for (size_t i = 0; i + 1 < list->size(); ++i) {
      QObject* view = (*list)[i]->qmlObject();
      QObject* next = (*list)[i + 1]->qmlObject();
      if (view == nullptr || next == nullptr) {
        continue;
      }
      const long right = std::lround(view->property("x").toDouble()) + std::lround(view->property("width").toDouble());
      const long nextX = std::lround(next->property("x").toDouble());
      static_cast<TimeLineMarkerController&>(*(*list)[i]).setLabelVisible(right + 10 < nextX);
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
  hideOverlappingLabels_();
  if (m_playhead) {
    m_playhead->setProperty("viewScale", val);
  }
  m_bars->setViewScale(val, false);
  updateVisibleRange_();
  if (QObject* view = qmlObject()) {
    emit SetViewStart_(view->property("viewStart").toInt());
  }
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
      m_bars->setVisibleRange(static_cast<int>(contentX / scale),
                              static_cast<int>((contentX - padding + m_flick->width()) / scale));
      return;
    }
  }
  m_bars->setVisibleRange(view->property("viewStart").toInt(), view->property("viewEnd").toInt());
}

void TimelineController::setPlayheadPosition(unsigned tick) {
  if (!m_playhead) {
    return;
  }
  const int32_t shifted = static_cast<int32_t>(tick - 8u);
  m_playhead->setProperty("basePos", static_cast<int>(std::lround(shifted / kTicksPerUnit)));
  QObject* view = qmlObject();
  if (view == nullptr) {
    return;
  }
  const int64_t start = static_cast<int64_t>(view->property("viewStart").toInt()) * 25;
  const int64_t end = static_cast<int64_t>(view->property("viewEnd").toInt()) * 25;
  const int64_t t = tick;
  if (t < start || t > end) {
    emit SetViewStart_(static_cast<int>(tick / kTicksPerUnit));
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
  const uint32_t at = static_cast<uint32_t>(std::max(0, x)) * 25u;
  const uint32_t length = m_player->GetSongLength(m_player->GetCurrentSongNumber());
  const uint32_t t = std::min(at, length);
  m_player->Seek(m_editModel->barsBeats ? m_editModel->barsBeats->nearestTick(t) : t);
}

void TimelineController::onEditRegionSelected(const cmn::QarnEvent* event) {
  forEachEditItem_([event](QarnEventController& item) { item.setSelected(item.event() == event); });
  emit EditSelectedSignal(event);
}

void TimelineController::onEditRegionDoubleClicked() { emit EditDoubleClickedSignal(); }

void TimelineController::onEditRegionDragged(const cmn::QarnEvent* event, int start, int end, bool adjustLeft,
                                             bool adjustRight) {
  emit EditDraggedSignal(event, static_cast<int>(start * kTicksPerUnit), static_cast<int>(end * kTicksPerUnit),
                         adjustLeft, adjustRight);
  suspendViewFollow(100);
}

void TimelineController::selectEvent(const EventInfoItem& info) {
  forEachEditItem_([this, &info](QarnEventController& item) {
    const bool match = item.event() != nullptr && EventInfoItem::fromEvent(*item.event()) == info;
    item.setSelected(match);
    if (match && qmlObject() != nullptr) {
      // Directly, not through the connection a suspension cuts: the edit controller
      // suspends following before the list's row reaches here.
      QMetaObject::invokeMethod(qmlObject(), "setViewStart", Q_ARG(int, static_cast<int>(info.start / kTicksPerUnit)));
    }
  });
}

void TimelineController::selectMarker(const MarkerInfoItem& info) {
  for (auto& item : m_markers) {
    const cmn::QarnEvent* e = item->event();
    item->setSelected(e != nullptr && e->value() == info.name && e->abs_time() == info.tick);
  }
}

}  // namespace qarn::qt
