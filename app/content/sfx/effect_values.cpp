#include "app/content/sfx/effect_values.h"

#include <algorithm>
#include <cmath>

namespace qarn::qt {

QString PercentText(float value) { return QString::number(static_cast<double>(value) * 100.0, 'g', 6); }

double SliderPercent(float value) {
  const double percent = PercentText(value).toDouble();
  // A value that is no number (a damaged log) leaves a slider at its start.
  return std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
}

int RoundedSliderPercent(float value) { return static_cast<int>(std::floor(SliderPercent(value) + 0.5)); }

}  // namespace qarn::qt
