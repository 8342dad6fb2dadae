/*
 * Wires the filter and the device output to each other and returns the filter as the front of the
 * chain, owning the output.
 */
#include "audio/create_audio_sample_output.h"

#include "audio/audio_sample_output_impl.h"
#include "audio/pitch_tempo_audio_filter.h"

namespace qarn_audio {

std::unique_ptr<AudioSampleOutputInterface> CreateAudioSampleOutput(const AudioSampleContent& content,
                                                                    AudioPlayerOutputInterface& player,
                                                                    const char* endpointId) {
  auto filter = std::make_unique<PitchTempoAudioFilter>();
  filter->SetPlayer(&player);
  auto output = std::make_unique<AudioSampleOutputImpl>(content, *filter, endpointId);
  // Must come before the move below, which leaves output null.
  filter->SetOutput(output.get());
  filter->AdoptOutput(std::move(output));
  return filter;
}

}  // namespace qarn_audio
