/*
 * Builds song intervals and prints them, along with effect types, as readable text. The index is
 * written between single quotes without escaping.
 */
#include "sfx/song_interval.h"

#include <utility>

namespace qarn::audio {

SongInterval::SongInterval(std::string index, uint32_t start, uint32_t end)
    : m_index(std::move(index)), m_start(start), m_end(end) {}

std::ostream& operator<<(std::ostream& out, const SongInterval& interval) {
  return out << "{ 'index': '" << interval.index() << "', 'start': " << interval.start()
             << ", 'end': " << interval.end() << " }";
}

std::ostream& operator<<(std::ostream& out, const SfxType& type) {
  switch (type) {
    case SfxType::AMBIENT:
      return out << "SFX::AMBIENT";
    case SfxType::PRIMARY:
      return out << "SFX::PRIMARY";
    case SfxType::USER_PROVIDED:
      return out << "SFX::USER_PROVIDED";
  }
  // Reached only by a value outside the three cases, such as one cast from an integer.
  return out << "Error: Unknown SFX type";
}

}  // namespace qarn::audio
