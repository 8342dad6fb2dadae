#pragma once
// How the effect windows show an effect's volume, pan and reverb, stored as 1.0 = 100,
// on sliders from 0 to 100. A log may hold a value the sliders cannot show (beyond
// their ends, or finer than they step): an OK that hands back what the window showed
// for it keeps the stored value, so that only a value the user changed is changed.

#include <QString>

namespace qarn::qt {

// Hundredths in the shortest form, 6 significant digits ("75.5" for 0.755).
QString PercentText(float value);
// Where a slider from 0 to 100 stands for a stored value: its percent text's value,
// within the slider's ends.
double SliderPercent(float value);
// What a window that hands back whole percent (its slider rounded, halves up) hands
// back for a stored value left alone.
int RoundedSliderPercent(float value);

}  // namespace qarn::qt
