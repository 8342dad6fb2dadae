/*
 * Keeps the content count as a fraction and derives the output count by division on demand, so
 * rounding happens when a count is read and does not pile up through sums. Arithmetic and ordering
 * check the scales first.
 */
#include "audio/sample_count_base.h"

#include <cmath>

#include "audio/audio_errors.h"

namespace qarn_audio {
namespace {

// Scales closer than this are the same scale; they come from the same tempo factor
// through different arithmetic.
constexpr long double kScaleTolerance = 1.0L / 4503599627370496.0L;  // 2^-52

}  // namespace

long long SampleCountBase::GetScaled() const { return std::llround(m_unscaled / m_scale); }

long long SampleCountBase::GetUnscaled() const { return std::llround(m_unscaled); }

void SampleCountBase::SetScalePreserveScaledSampleCount(long double scale) {
  // The division needs the old scale, so m_scale is replaced last. 300 content frames at 1.5 are
  // 200 output frames; at 2.0 they become 400, still 200.
  m_unscaled = m_unscaled / m_scale * scale;
  m_scale = scale;
}

void SampleCountBase::SetScaled(long long scaled) {
  const long double unscaled = static_cast<long double>(scaled) * m_scale;
  // At scale 0.25 one output frame is 0.25 content frames; stored as is, GetScaled would return 1
  // while GetUnscaled returned 0.
  m_unscaled = std::llround(unscaled) == 0 ? 0.0L : unscaled;
}

SampleCountBase SampleCountBase::operator-(const SampleCountBase& other) const {
  ThrowIfScaleMismatch(other);
  return FromFractional(m_unscaled - other.m_unscaled, m_scale);
}

SampleCountBase& SampleCountBase::operator+=(const SampleCountBase& other) {
  ThrowIfScaleMismatch(other);
  m_unscaled += other.m_unscaled;
  return *this;
}

SampleCountBase& SampleCountBase::operator-=(const SampleCountBase& other) {
  ThrowIfScaleMismatch(other);
  m_unscaled -= other.m_unscaled;
  return *this;
}

bool SampleCountBase::operator<(const SampleCountBase& other) const {
  ThrowIfScaleMismatch(other);
  // Rounded counts are compared, so 10.2 and 10.4 are neither less nor greater.
  return GetUnscaled() < other.GetUnscaled();
}

bool SampleCountBase::operator>(const SampleCountBase& other) const {
  ThrowIfScaleMismatch(other);
  return GetUnscaled() > other.GetUnscaled();
}

void SampleCountBase::ThrowIfScaleMismatch(const SampleCountBase& other) const {
  if (std::fabs(m_scale - other.m_scale) >= kScaleTolerance) {
    throw SampleCountComparisonError("Scale Mismatch. Comparison Invalid.");
  }
}

}  // namespace qarn_audio
