#pragma once
// Ogg Vorbis encoding and whole-file writing shared by the demo's generators.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qarn::demo {

// One Ogg Vorbis stream of the channels (all of one length, one vector each) at the
// encoder's variable-bit-rate quality. Throws std::runtime_error when the encoder
// refuses the settings.
std::vector<std::uint8_t> EncodeVorbis(const std::vector<const std::vector<float>*>& channels, long rate,
                                       float quality, int serial);

// Written beside, then renamed: a reader never sees half a file. Throws on failure.
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace qarn::demo
