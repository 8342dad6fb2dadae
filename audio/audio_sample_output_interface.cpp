/*
 * Supplies the defaults for outputs with no volume control and no movable device; the untyped
 * volume calls go through the virtual typed ones with VolumeType::Main, so overriding those serves
 * both forms.
 */
#include "audio/audio_sample_output_interface.h"

#include <stdexcept>

namespace qarn_audio {

bool AudioSampleOutputInterface::SetVolume(double, VolumeType) { return false; }

bool AudioSampleOutputInterface::SetVolume(double value) { return SetVolume(value, VolumeType::Main); }

double AudioSampleOutputInterface::GetVolume(VolumeType) { return 1.0; }

double AudioSampleOutputInterface::GetVolume() { return GetVolume(VolumeType::Main); }

void AudioSampleOutputInterface::SetOutputDeviceByUid(const char*) { throw std::runtime_error("Not Implemented."); }

}  // namespace qarn_audio
