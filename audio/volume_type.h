#pragma once
// Which volume factor a volume operation addresses, and the pair of factors every
// output keeps. The device always plays at the product of both, so a fade-out on the
// fade factor never disturbs the user's main volume.

namespace qarn_audio {

enum class VolumeType : int {
  Product = 0,  // main x fade; setting it keeps the fade factor
  Main = 1,
  Fade = 2,
};

// The main and fade factors, both 1.0 at first. Outputs compute the new factors
// with With(), hand the product to the device, and keep them only if it accepts.
class VolumeFactors {
 public:
  // The factors after setting `value` through `type`. Types other than Main and
  // Fade act as Product, as GetVolume reads them.
  VolumeFactors With(double value, VolumeType type) const;
  // Main for Main, fade for Fade, the product for any other type.
  double Get(VolumeType type) const;
  double Product() const { return static_cast<double>(m_main) * static_cast<double>(m_fade); }
  float Main() const { return m_main; }
  float Fade() const { return m_fade; }

 private:
  float m_main = 1.0f;
  float m_fade = 1.0f;
};

}  // namespace qarn_audio
