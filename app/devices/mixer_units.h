#pragma once
// The mixer's unit conversions. The engine keeps volume and pan as MIDI data bytes;
// the views use a volume slider value s in (0, 1] that reads as 25·ln(s) dB, a
// linear gain 10^(dB/20), and a pan from -1 (left) to +1 (right). A volume byte is
// 127·e^(0.0575·dB). Every byte conversion takes a value that is not a finite number
// (a corrupt settings file, a log of zero or less) as 0 and clamps to 0..127, so
// nothing outside a MIDI data byte reaches the engine.
//
// A track's fader shows its stored volume byte and stores the byte nearest to where it
// is let go, and stops there: each byte reads back where it was set from, and the
// fader's mark (-6 dB) stores 90, the level that plays the file as written. The click's
// byte, never shown back (its slider keeps its decibels), truncates.

#include <cmath>

namespace qarn::qt::mixer_units {

inline int ClampToDataByte(double value) {
  if (!std::isfinite(value) || value <= 0.0)
    return 0;
  if (value >= 127.0)
    return 127;
  return static_cast<int>(std::trunc(value));
}

inline double VolumeLevelFromDb(double dB) { return 127.0 * std::exp(0.0575 * dB); }
inline int ClickVolumeByteFromDb(double dB) { return ClampToDataByte(VolumeLevelFromDb(dB)); }
inline int TrackVolumeByteFromDb(double dB) { return ClampToDataByte(VolumeLevelFromDb(dB) + 0.5); }
inline int TrackVolumeByteFromLinear(double gain) { return TrackVolumeByteFromDb(20.0 * std::log10(gain)); }
inline double SliderFromDb(double dB) { return std::exp(dB / 25.0); }
// The slider value that reads back a volume byte: dB = ln(v/127)/0.0575, s = e^(dB/25).
inline double SliderFromVolumeByte(int volume) { return std::exp(std::log(volume / 127.0) / 0.0575 / 25.0); }
// Where a track's fader let go at s stops: the position of the byte it stores.
inline double TrackFaderStop(double s) { return SliderFromVolumeByte(TrackVolumeByteFromDb(25.0 * std::log(s))); }
inline double PanFromByte(int pan) { return (pan / 127.0) * 2.0 - 1.0; }
inline int PanByte(double pan) { return ClampToDataByte((pan + 1.0) * 0.5 * 127.0); }

}  // namespace qarn::qt::mixer_units
