/*
 * Implements construction and assignment for the playback settings of a custom audio file. Copy
 * assignment is built on move assignment, so the fields to transfer are listed there once for
 * both. A field added to the class must also be added to the move constructor and the move
 * assignment, which name each field by hand.
 */
#include "sfx/custom_audio_parameters.h"

#include <utility>

namespace qarn::audio {

CustomAudioParameters::CustomAudioParameters(QString name, QString file, QString outputPath, QString networkPatch,
                                             int repeats, uint32_t fadeIn, uint32_t fadeOut, double volume,
                                             double reverb, double pan, CustomAudioCommand command)
    : m_name(std::move(name)),
      m_file(std::move(file)),
      m_outputPath(std::move(outputPath)),
      m_networkPatch(std::move(networkPatch)),
      m_repeats(repeats),
      m_fadeIn(fadeIn),
      m_fadeOut(fadeOut),
      m_volume(volume),
      m_reverb(reverb),
      m_pan(pan),
      m_command(command) {}

// Unlike move assignment, this leaves the source's numbers and command as they were.
CustomAudioParameters::CustomAudioParameters(CustomAudioParameters&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_file(std::move(other.m_file)),
      m_outputPath(std::move(other.m_outputPath)),
      m_networkPatch(std::move(other.m_networkPatch)),
      m_repeats(other.m_repeats),
      m_fadeIn(other.m_fadeIn),
      m_fadeOut(other.m_fadeOut),
      m_volume(other.m_volume),
      m_reverb(other.m_reverb),
      m_pan(other.m_pan),
      m_command(other.m_command) {}

CustomAudioParameters& CustomAudioParameters::operator=(const CustomAudioParameters& other) {
  if (this != &other) {
    // The full copy is made first, and only then does the target change. Move assignment empties
    // the local copy, so the source keeps its values.
    CustomAudioParameters copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CustomAudioParameters& CustomAudioParameters::operator=(CustomAudioParameters&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // Each exchange takes the old value and puts the default back in one step, so the source ends
  // equal to a default-made object.
  m_name = std::exchange(other.m_name, QString());
  m_file = std::exchange(other.m_file, QString());
  m_outputPath = std::exchange(other.m_outputPath, QString());
  m_networkPatch = std::exchange(other.m_networkPatch, QString());
  m_repeats = std::exchange(other.m_repeats, 0);
  m_fadeIn = std::exchange(other.m_fadeIn, 0u);
  m_fadeOut = std::exchange(other.m_fadeOut, 0u);
  m_volume = std::exchange(other.m_volume, 0.0);
  m_reverb = std::exchange(other.m_reverb, 0.0);
  m_pan = std::exchange(other.m_pan, 0.0);
  m_command = std::exchange(other.m_command, CustomAudioCommand::None);
  return *this;
}

CustomAudioParameters::Builder CustomAudioParameters::builder() { return Builder(); }

}  // namespace qarn::audio
