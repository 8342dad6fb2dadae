#pragma once
// The bar and beat row behind the timeline's rows: one line per bar and beat of the
// edited song, a double line at its end, and shaded regions where the song has no
// audio. Labels and lines that would run into each other are thinned at every zoom.
//
// Drawing only what is seen: every line is held here as data (position, label, label
// width from the font's metrics, and its shown and label state), so thinning is a
// pure function of the scale. View items exist only for the lines in the visible range
// plus a margin, and they are recycled as the view scrolls. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

class QFontMetricsF;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class Interface;

namespace qarn::qt {

class BarController;
class BarsBeatsEventSequence;
class EditModel;

// One line of the row, as data.
struct BarLine {
  int pos = 0;  // view units
  uint32_t tick = 0;
  QString label;
  bool isBar = true;
  bool isEnd = false;
  int z = 0;
  int width = 4;  // pixels: the label's width + 4, whatever the scale
  bool shown = true;
  bool showLabel = true;
};

// The shaded regions, in ticks.
struct AudioRegions {
  int64_t fadePos = 0, fadeWidth = 0;
  int64_t outPos = 0, outWidth = 0;
  int64_t inPos = 0, inWidth = 0;
};

// Thins the lines for a scale: sets each line's shown and showLabel. Bar lines 20
// pixels apart at least (4 between a pickup and the bar after it), beat lines 4; a beat label that does not fit hides its bar's
// beat labels; the end bar is always kept; beat lines show only at scale 1.0 and up.
void ThinBarLines(std::vector<BarLine>& lines, double scale);

// The regions of a song: before its start tick, after its audio end, or (with the
// audio tail) a fading region after its end. Signed, so a song whose audio runs past
// its length has an empty out region instead of a wrapped one.
AudioRegions ComputeAudioRegions(uint32_t songLength, uint32_t audioEnd, uint32_t startTick, bool showAudioTail);

class BarsBeatsViewController : public QObject {
  Q_OBJECT

 public:
  // `region` is the view's bar region (its audioFadeBoxControl is the fade box).
  BarsBeatsViewController(QQuickItem* region, double ticksPerUnit, QQmlEngine* engine,
                          std::shared_ptr<EditModel> editModel, bool showAudioTail);
  ~BarsBeatsViewController() override;

  // Recreates every line and region from the edit model's bars and beats; when the
  // bars and beats and the song length are those of the last build, only the regions.
  void rebuild();
  // Nothing when unchanged; else thins again and fades the lines in view.
  void setViewScale(double scale, bool immediate);
  // A song of another resolution: the next rebuild makes every line anew.
  void setTicksPerUnit(double ticksPerUnit);
  // The view's visible range in view units; items follow it.
  void setVisibleRange(int startUnits, int endUnits);

  double scale() const { return m_scale; }
  const std::vector<BarLine>& lines() const { return m_lines; }
  // The tick of the drawn bar line nearest t, the song's end among them; none before
  // the first build.
  std::optional<uint32_t> nearestShownBarTick(uint32_t t) const;
  const AudioRegions& regions() const { return m_regions; }
  // The items alive now, by line index.
  const std::map<size_t, std::unique_ptr<BarController>>& items() const { return m_items; }

 private:
  void materialize_(bool immediate);
  // Hides every item (kept as spares) and forgets the lines.
  void dropLines_();
  void applyState_(BarController& item, const BarLine& line, bool immediate);
  // The shaded regions of a song of length len, below the lowest line's z.
  void updateRegions_(Interface& face, uint32_t len, int z);
  // A line's text and its width in pixels, made once per distinct text: a song has
  // thousands of lines but only its bar numbers and a few beat numbers as texts.
  struct Label {
    QString text;
    int width = 0;
  };
  const Label& label_(const std::string& text);

  QPointer<QQuickItem> m_region;
  double m_ticksPerUnit = 0.0;
  QQmlEngine* m_engine = nullptr;
  std::shared_ptr<EditModel> m_editModel;
  bool m_showAudioTail = false;
  double m_scale = 1.0;
  std::vector<BarLine> m_lines;
  // What m_lines were made from: the sequence and the song's length.
  std::shared_ptr<const BarsBeatsEventSequence> m_linesFrom;
  uint32_t m_linesLength = 0;
  AudioRegions m_regions;
  std::map<size_t, std::unique_ptr<BarController>> m_items;
  std::vector<std::unique_ptr<BarController>> m_spare;
  // One compiled TimeBar for every line item.
  std::unique_ptr<QQmlComponent> m_barComponent, m_labelComponent, m_endMarkComponent;
  std::unordered_map<std::string, Label> m_labels;
  std::unique_ptr<QFontMetricsF> m_labelMetrics;
  double m_digitAdvance[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int m_rangeStart = 0;
  int m_rangeEnd = 0;
  double m_rangeScale = 0.0;  // the scale m_range* were materialized at
};

}  // namespace qarn::qt
