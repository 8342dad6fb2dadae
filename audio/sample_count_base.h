#pragma once
// A frame count that carries both views at once: content frames (unscaled) and the
// output frames they make at a tempo scale (scaled = unscaled / scale). Counts at
// different scales cannot be combined; trying throws SampleCountComparisonError.

namespace qarn_audio {

class SampleCountBase {
 public:
  SampleCountBase() = default;
  explicit SampleCountBase(long long unscaled) : m_unscaled(static_cast<long double>(unscaled)) {}
  SampleCountBase(long long unscaled, long double scale)
      : m_scale(scale), m_unscaled(static_cast<long double>(unscaled)) {}

  // round(unscaled / scale), halves away from zero.
  long long GetScaled() const;
  // round(unscaled), halves away from zero.
  long long GetUnscaled() const;
  long double GetScale() const { return m_scale; }

  // Keeps the content frames, so the output count changes.
  void SetScale(long double scale) { m_scale = scale; }
  // Keeps the output count: the content frames follow the new scale.
  void SetScalePreserveScaledSampleCount(long double scale);
  // Content frames for `scaled` output frames; exactly 0 when they round to 0.
  void SetScaled(long long scaled);
  void SetUnscaled(long long unscaled) { m_unscaled = static_cast<long double>(unscaled); }
  void AddToUnscaledSampleCount(long long frames) { m_unscaled += static_cast<long double>(frames); }

  SampleCountBase operator-(const SampleCountBase& other) const;
  SampleCountBase& operator+=(const SampleCountBase& other);
  SampleCountBase& operator-=(const SampleCountBase& other);
  bool operator<(const SampleCountBase& other) const;
  bool operator>(const SampleCountBase& other) const;

 private:
  static SampleCountBase FromFractional(long double unscaled, long double scale) {
    SampleCountBase count;
    count.m_scale = scale;
    count.m_unscaled = unscaled;
    return count;
  }
  void ThrowIfScaleMismatch(const SampleCountBase& other) const;

  long double m_scale = 1.0L;
  long double m_unscaled = 0.0L;
};

}  // namespace qarn_audio
