#include "audio/volume_type.h"

namespace qarn_audio {

VolumeFactors VolumeFactors::With(double value, VolumeType type) const {
  VolumeFactors result = *this;
  switch (type) {
    case VolumeType::Main:
      result.m_main = static_cast<float>(value);
      break;
    case VolumeType::Fade:
      result.m_fade = static_cast<float>(value);
      break;
    default:
      // With the fade at 0 the product stays 0 whatever main is; dividing by it
      // would leave main infinite and poison every later product.
      result.m_main =
          m_fade == 0.0f ? static_cast<float>(value) : static_cast<float>(value / static_cast<double>(m_fade));
      break;
  }
  return result;
}

double VolumeFactors::Get(VolumeType type) const {
  switch (type) {
    case VolumeType::Main:
      return m_main;
    case VolumeType::Fade:
      return m_fade;
    default:
      return Product();
  }
}

}  // namespace qarn_audio
