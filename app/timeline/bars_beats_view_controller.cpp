#include "app/timeline/bars_beats_view_controller.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

#include "app/shell/show_manager.h"
#include "app/timeline/bar_controller.h"
#include "app/timeline/bars_beats_event_sequence.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/timeline_units.h"
#include "player_core/interface.h"

namespace qarn::qt {

namespace {
constexpr int kMinLabelGap = 20;  // pixels
// Items are kept for this much beyond each edge of the view, in pixels, so a few wheel
// steps find their lines already there. A playhead's page jump rebinds whatever the
// margin, and every item more is made at each build.
constexpr double kMarginPixels = 240.0;

int RoundedX(const BarLine& line, double scale) { return static_cast<int>(std::lround(line.pos * scale)); }

// Whether lines[k], a bar, follows a pickup: a first bar shorter than the bar lines[k]
// begins.
bool FollowsPickup(const std::vector<BarLine>& lines, size_t k) {
  if (!lines[0].isBar) {
    return false;
  }
  for (size_t next = k + 1; next < lines.size(); ++next) {
    if (lines[next].isBar) {
      return lines[k].tick - lines[0].tick < lines[next].tick - lines[k].tick;
    }
  }
  return false;
}
}  // namespace

void ThinBarLines(std::vector<BarLine>& lines, double scale) {
  const size_t n = lines.size();
  std::vector<size_t> collected;
  bool groupHidden = false;
  size_t prev = n;  // none
  for (size_t k = 0; k < n; ++k) {
    BarLine& line = lines[k];
    if (line.isBar) {
      for (size_t b : collected) {
        lines[b].showLabel = !groupHidden;
      }
      collected.clear();
      groupHidden = false;
    } else {
      collected.push_back(k);
    }
    const bool last = k + 1 == n;
    const bool beatsShown = scale >= BarController::kBeatVisibilityThreshold;
    auto keep = [&](BarLine& l) {
      l.showLabel = true;
      l.shown = l.isBar || beatsShown;
    };
    auto drop = [&](BarLine& l) {
      if (l.isBar) {
        l.shown = false;
      } else {
        l.showLabel = false;
        l.shown = beatsShown;
        groupHidden = true;
      }
    };
    if (prev == n) {
      keep(line);
      prev = k;
      continue;
    }
    BarLine& p = lines[prev];
    // The bar after a pickup keeps its number wherever it clears the pickup's: without
    // it the opening meters read as bar 1's.
    const bool afterPickup = prev == 0 && p.isBar && line.isBar && FollowsPickup(lines, k);
    const int gap = (p.isBar && line.isBar && !afterPickup) ? kMinLabelGap : kMinLabelGap / 5;
    const bool overlap = RoundedX(p, scale) + p.width + gap >= RoundedX(line, scale);
    if (overlap && !last && !(!p.isBar && line.isBar)) {
      drop(line);
    } else if (overlap) {
      keep(line);
      drop(p);
      prev = k;
    } else {
      keep(line);
      prev = k;
    }
  }
  for (size_t b : collected) {
    lines[b].showLabel = !groupHidden;
  }
}

AudioRegions ComputeAudioRegions(uint32_t songLength, uint32_t audioEnd, uint32_t startTick, bool showAudioTail) {
  AudioRegions r;
  const int64_t len = songLength;
  const int64_t end = audioEnd;
  if (end < len || !showAudioTail) {
    r.outPos = end;
    r.outWidth = std::max<int64_t>(0, len - end);
  } else {
    r.fadePos = len;
    r.fadeWidth = end - len;
  }
  r.inPos = 0;
  r.inWidth = startTick;
  return r;
}

BarsBeatsViewController::BarsBeatsViewController(QQuickItem* region, double ticksPerUnit, QQmlEngine* engine,
                                                 std::shared_ptr<EditModel> editModel, bool showAudioTail)
    : m_region(region),
      m_ticksPerUnit(ticksPerUnit),
      m_engine(engine),
      m_editModel(std::move(editModel)),
      m_showAudioTail(showAudioTail) {}

BarsBeatsViewController::~BarsBeatsViewController() {
  // The items go before the component they were made from.
  m_items.clear();
  m_spare.clear();
}

const BarsBeatsViewController::Label& BarsBeatsViewController::label_(const std::string& text) {
  auto it = m_labels.find(text);
  if (it != m_labels.end()) {
    return it->second;
  }
  // The TimeBar label: the application font at pixel size 10.
  if (!m_labelMetrics) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    m_labelMetrics = std::make_unique<QFontMetricsF>(font);
  }
  Label label;
  label.text = QString::fromStdString(text);
  // Bar and beat numbers: the sum of their digits' advances (the font's digits do not
  // kern), so a song's thousands of bar numbers take ten measurements.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    if (m_digitAdvance[0] < 0) {
      for (int d = 0; d < 10; ++d) {
        m_digitAdvance[d] = m_labelMetrics->horizontalAdvance(QChar(u'0' + d));
      }
    }
    qreal advance = 0;
    for (char c : text) {
      advance += m_digitAdvance[c - '0'];
    }
    label.width = static_cast<int>(std::ceil(advance));
  } else {
    label.width = static_cast<int>(std::ceil(m_labelMetrics->horizontalAdvance(label.text)));
  }
  return m_labels.emplace(text, std::move(label)).first->second;
}

void BarsBeatsViewController::dropLines_() {
  m_linesFrom.reset();
  // Last line first, so that the spares are taken back in line order: over unchanged
  // bars each line gets its own item again and nothing is rewritten.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    m_spare.push_back(std::move(it->second));
  }
  m_items.clear();
  for (auto& item : m_spare) {
    item->hideNow();
  }
  m_lines.clear();
}

void BarsBeatsViewController::rebuild() {
  auto face = m_editModel->showManager ? m_editModel->showManager->getInterface() : nullptr;
  const auto& now = m_editModel->barsBeats;
  // An edit that leaves the bars and the length alone keeps every line and item. The
  // sequence is never changed in place; one read again for the same song (every song
  // load and click edit reads it anew) is compared entry by entry.
  if (face && !m_lines.empty() && m_linesFrom && now &&
      (m_linesFrom == now || m_linesFrom->entries() == now->entries())) {
    // A song that cannot be read leaves no line of the last one drawn.
    try {
      const uint32_t len = face->GetSongLength(m_editModel->songNumber);
      if (len == m_linesLength) {
        m_linesFrom = now;
        updateRegions_(*face, len, -static_cast<int>(m_lines.size()));
        return;
      }
    } catch (...) {
      dropLines_();
      throw;
    }
  }
  dropLines_();
  if (!face) {
    return;
  }
  const uint32_t len = face->GetSongLength(m_editModel->songNumber);
  const auto unitsOf = [this](uint32_t tick) { return UnitsOfTick(tick, m_ticksPerUnit); };
  int z = 0;
  auto add = [&](const Label& label, uint32_t tick, bool isBar, bool isEnd) {
    BarLine& line = m_lines.emplace_back();
    line.pos = unitsOf(tick);
    line.tick = tick;
    line.label = label.text;  // shared, not copied
    line.isBar = isBar;
    line.isEnd = isEnd;
    line.z = z--;
    line.width = label.width + 4;
  };
  if (m_editModel->barsBeats) {
    m_lines.reserve(m_editModel->barsBeats->entries().size() + 1);
    for (const BarRecord& bar : m_editModel->barsBeats->bars()) {
      if (bar.tick < len) {
        add(label_(bar.label), bar.tick, true, false);
      }
      for (size_t j = 1; j < bar.beatCount(); ++j) {
        const uint32_t tick = bar.beatTickAt(j);
        if (tick < len) {
          add(label_(bar.beatLabel(j)), tick, false, false);
        }
      }
    }
  }
  add(label_(std::string()), len, true, true);
  m_linesFrom = m_editModel->barsBeats;
  m_linesLength = len;
  updateRegions_(*face, len, z);
  ThinBarLines(m_lines, m_scale);
  materialize_(true);
}

std::optional<uint32_t> BarsBeatsViewController::nearestShownBarTick(uint32_t t) const {
  // At the lowest zooms most bars are thinned out, so the walk either side may be long;
  // it runs once per press and release.
  return NearestTickWhere(
      m_lines, t, [](const BarLine& line) { return line.tick; },
      [](const BarLine& line) { return line.isBar && line.shown; });
}

void BarsBeatsViewController::updateRegions_(Interface& face, uint32_t len, int z) {
  m_regions =
      ComputeAudioRegions(len, m_editModel->songAudioEndTick(), face.GetCurrentStartTickIndex(), m_showAudioTail);
  if (m_region) {
    const auto units = [this](int64_t ticks) { return static_cast<int>(std::lround(ticks / m_ticksPerUnit)); };
    m_region->setProperty("audioFadeRegionWidth", units(m_regions.fadeWidth));
    m_region->setProperty("audioFadeRegionPos", units(m_regions.fadePos));
    m_region->setProperty("audioOutRegionWidth", units(m_regions.outWidth));
    m_region->setProperty("audioOutRegionPos", units(m_regions.outPos));
    m_region->setProperty("audioInRegionWidth", units(m_regions.inWidth));
    m_region->setProperty("audioInRegionPos", units(m_regions.inPos));
    // The shaded boxes lie below every line.
    for (const char* name : {"audioFadeBoxControl", "audioInBoxControl", "audioutBoxControl"}) {
      if (auto* box = m_region->property(name).value<QQuickItem*>()) {
        box->setZ(z - 1);
      }
    }
  }
}

void BarsBeatsViewController::setTicksPerUnit(double ticksPerUnit) {
  if (ticksPerUnit != m_ticksPerUnit) {
    m_ticksPerUnit = ticksPerUnit;
    // The lines' positions were made at the old unit: the shortcut for an unchanged song
    // must not keep them.
    m_linesFrom.reset();
  }
}

void BarsBeatsViewController::setViewScale(double scale, bool immediate) {
  if (scale == m_scale) {
    return;
  }
  m_scale = scale;
  ThinBarLines(m_lines, m_scale);
  for (auto& [index, item] : m_items) {
    item->setViewScale(scale, immediate);
    applyState_(*item, m_lines[index], immediate);
  }
}

void BarsBeatsViewController::setVisibleRange(int startUnits, int endUnits) {
  endUnits = std::max(startUnits, endUnits);
  // A zoom thins the lines again, so the same range at another scale is redone.
  if (startUnits == m_rangeStart && endUnits == m_rangeEnd && m_scale == m_rangeScale) {
    return;
  }
  m_rangeScale = m_scale;
  m_rangeStart = startUnits;
  m_rangeEnd = endUnits;
  materialize_(true);
}

void BarsBeatsViewController::applyState_(BarController& item, const BarLine& line, bool immediate) {
  item.setShowLabel(line.showLabel);
  if (line.shown) {
    item.fadeIn(immediate);
  } else {
    item.fadeOut(immediate);
  }
}

void BarsBeatsViewController::materialize_(bool immediate) {
  if (!m_region || m_engine == nullptr) {
    return;
  }
  const double margin = kMarginPixels / std::max(m_scale, 0.01);
  const double from = m_rangeStart - margin;
  const double to = m_rangeEnd + margin;
  auto inRange = [&](const BarLine& line) {
    // A line's label reaches right of its position, so it counts while any of it shows.
    return line.pos + line.width / m_scale >= from && line.pos <= to;
  };
  // Lines that left the range give their items back; hidden lines keep theirs while in
  // range, so a fade started by a zoom runs to its end.
  for (auto it = m_items.begin(); it != m_items.end();) {
    if (!inRange(m_lines[it->first])) {
      it->second->hideNow();
      m_spare.push_back(std::move(it->second));
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
  // Lines are in position order: find the first that may be in range.
  auto first = std::lower_bound(m_lines.begin(), m_lines.end(), from - 4096.0,
                                [](const BarLine& line, double value) { return line.pos < value; });
  for (auto it = first; it != m_lines.end() && it->pos <= to; ++it) {
    const size_t index = static_cast<size_t>(it - m_lines.begin());
    if (!it->shown || !inRange(*it) || m_items.count(index) != 0) {
      continue;
    }
    std::unique_ptr<BarController> item;
    if (!m_spare.empty()) {
      item = std::move(m_spare.back());
      m_spare.pop_back();
    } else {
      if (!m_barComponent) {
        m_barComponent = std::make_unique<QQmlComponent>(m_engine, QUrl(QString::fromLatin1(BarController::kUrl)));
        m_labelComponent = std::make_unique<QQmlComponent>(m_engine, QUrl(QString::fromLatin1(BarParts::kLabelUrl)));
        m_endMarkComponent =
            std::make_unique<QQmlComponent>(m_engine, QUrl(QString::fromLatin1(BarParts::kEndMarkUrl)));
      }
      item = std::make_unique<BarController>(*m_barComponent, BarParts{m_labelComponent.get(), m_endMarkComponent.get()},
                                             it->label, it->pos, it->isBar, m_scale, m_region.data());
    }
    item->bind(it->label, it->pos, it->isBar, it->isEnd, it->z, m_scale, it->shown, it->showLabel);
    m_items.emplace(index, std::move(item));
  }
  (void)immediate;
}

}  // namespace qarn::qt
