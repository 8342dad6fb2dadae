#pragma once
// Song and effect audio files as stored in the show folder: either a plain Ogg
// Vorbis stream, or 16 header bytes followed by the stream enciphered with the
// show's content key (the key file at the key path). Which one a file is, its first
// bytes tell: a plain stream begins with the Ogg page magic.

#include <cstdint>
#include <string>
#include <vector>

namespace qarn_audio {

// The Ogg Vorbis bytes of the file at `path`. `keyPath` is read only for an
// enciphered file. Throws AudioSampleContentError "Error opening audio file %s." or
// "File %s is too small." (shorter than the 16 header bytes); the security
// library's errors (no key file, a damaged one) pass through.
std::vector<uint8_t> ReadAudioFile(const std::string& path, const std::string& keyPath);

}  // namespace qarn_audio
