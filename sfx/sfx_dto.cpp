/*
 * Builds, copies, compares and prints effect records. Records and builders own their intervals
 * through unique pointers, so the copy operations are written out by hand and clone the intervals
 * through one helper that lets song intervals in and drops the rest. A builder collects values
 * through chained setters, and build() hands them to the record's constructor, which clones the
 * intervals again. Comparison walks the fields in a fixed order and stops at the first difference.
 */
#include "sfx/sfx_dto.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace qarn::audio::sfx {
namespace {

// Returns null for any kind but SONG, and callers skip a null result, so other kinds vanish
// without an error. The type() check is what the cast below relies on.
std::unique_ptr<IntervalInterface> CopySongInterval(const IntervalInterface& interval) {
  if (interval.type() != SONG) {
    return nullptr;
  }
  // Only song intervals exist; anything reporting SONG is one.
  const auto& song = static_cast<const SongInterval&>(interval);
  return std::make_unique<SongInterval>(song.index(), song.start(), song.end());
}

void CopyIntervals(const std::vector<std::unique_ptr<IntervalInterface>>& from,
                   std::vector<std::unique_ptr<IntervalInterface>>& to) {
  // The target is emptied first, so passing one list as both arguments would lose it; the
  // assignment operators check for self-assignment before coming here.
  to.clear();
  for (const auto& interval : from) {
    if (interval) {
      if (auto copy = CopySongInterval(*interval)) {
        to.push_back(std::move(copy));
      }
    }
  }
}

std::partial_ordering CompareFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::partial_ordering::unordered;
  }
  return a <=> b;
}

}  // namespace

SfxDto::SfxDto(std::string name, std::string outputPath, std::string effectId, std::string effectPath,
               std::vector<IntervalInterface*> intervals, SfxType type, int effectIdIndex, int repeats, uint16_t fadeIn,
               uint16_t fadeOut, float volume, float reverb, float pan, const std::string& eventId)
    : m_name(std::move(name)),
      m_outputPath(std::move(outputPath)),
      m_effectId(std::move(effectId)),
      m_effectPath(std::move(effectPath)),
      m_eventId(eventId),
      m_type(type),
      m_effectIdIndex(effectIdIndex),
      m_repeats(repeats),
      m_fadeIn(fadeIn),
      m_fadeOut(fadeOut),
      m_volume(volume),
      m_reverb(reverb),
      m_pan(pan) {
  // The pointers are only read during construction. Null entries and kinds other than SONG are
  // left out, so the record may hold fewer intervals than were passed.
  for (const IntervalInterface* interval : intervals) {
    if (interval) {
      addActiveInterval(*interval);
    }
  }
}

// A vector of unique pointers cannot be copied, so there is no default copy to fall back on. A
// field added to the record has to be added here by hand too, or copies would quietly get its
// default value.
SfxDto::SfxDto(const SfxDto& other)
    : m_name(other.m_name),
      m_outputPath(other.m_outputPath),
      m_effectId(other.m_effectId),
      m_effectPath(other.m_effectPath),
      m_eventId(other.m_eventId),
      m_type(other.m_type),
      m_effectIdIndex(other.m_effectIdIndex),
      m_repeats(other.m_repeats),
      m_fadeIn(other.m_fadeIn),
      m_fadeOut(other.m_fadeOut),
      m_volume(other.m_volume),
      m_reverb(other.m_reverb),
      m_pan(other.m_pan) {
  CopyIntervals(other.m_activeIntervals, m_activeIntervals);
}

// A move takes over the interval objects without cloning them, and it carries the event id along,
// which copy assignment does not.
SfxDto::SfxDto(SfxDto&& other) noexcept = default;
SfxDto& SfxDto::operator=(SfxDto&& other) noexcept = default;
SfxDto::~SfxDto() = default;

SfxDto& SfxDto::operator=(const SfxDto& other) {
  if (this == &other) {
    return *this;
  }
  m_name = other.m_name;
  m_outputPath = other.m_outputPath;
  m_effectId = other.m_effectId;
  m_effectPath = other.m_effectPath;
  m_type = other.m_type;
  m_effectIdIndex = other.m_effectIdIndex;
  m_repeats = other.m_repeats;
  m_fadeIn = other.m_fadeIn;
  m_fadeOut = other.m_fadeOut;
  m_volume = other.m_volume;
  m_reverb = other.m_reverb;
  m_pan = other.m_pan;
  CopyIntervals(other.m_activeIntervals, m_activeIntervals);
  return *this;
}

void SfxDto::addActiveInterval(const IntervalInterface& interval) {
  if (auto copy = CopySongInterval(interval)) {
    m_activeIntervals.push_back(std::move(copy));
  }
}

// One interval must cover the whole span, ends included. With a stored 100..200, the spans
// 100..200 and 120..180 match, while 150..250 does not, even if another interval 200..300 follows.
// An empty list matches nothing.
bool SfxDto::isActiveInterval(const std::string& songIndex, uint32_t start, uint32_t end) const {
  for (const auto& interval : m_activeIntervals) {
    if (interval->type() == SEQUENCE) {
      throw std::runtime_error("IntervalType::SEQUENCE not implemented yet");
    }
    if (interval->type() != SONG) {
      continue;
    }
    const auto& song = static_cast<const SongInterval&>(*interval);
    if (song.index() == songIndex && song.start() <= start && end <= song.end()) {
      return true;
    }
  }
  return false;
}

SfxDto::SfxDtoBuilder SfxDto::builder() { return SfxDtoBuilder(); }

// Records with different names are ordered by name even if a volume is NaN. Once the fields before
// it are equal, a NaN volume ends the comparison as unordered, and reverb and pan are not looked
// at.
std::partial_ordering SfxDto::operator<=>(const SfxDto& other) const {
  if (auto c = m_name.compare(other.m_name); c != 0)
    return c <=> 0;
  if (auto c = m_outputPath.compare(other.m_outputPath); c != 0)
    return c <=> 0;
  if (auto c = m_effectId.compare(other.m_effectId); c != 0)
    return c <=> 0;
  if (auto c = m_effectPath.compare(other.m_effectPath); c != 0)
    return c <=> 0;
  if (auto c = static_cast<int32_t>(m_type) <=> static_cast<int32_t>(other.m_type); c != 0)
    return c;
  if (auto c = m_effectIdIndex <=> other.m_effectIdIndex; c != 0)
    return c;
  if (auto c = m_repeats <=> other.m_repeats; c != 0)
    return c;
  if (auto c = m_fadeIn <=> other.m_fadeIn; c != 0)
    return c;
  if (auto c = m_fadeOut <=> other.m_fadeOut; c != 0)
    return c;
  if (auto c = CompareFloat(m_volume, other.m_volume); c != 0)
    return c;
  if (auto c = CompareFloat(m_reverb, other.m_reverb); c != 0)
    return c;
  return CompareFloat(m_pan, other.m_pan);
}

bool SfxDto::operator==(const SfxDto& other) const { return (*this <=> other) == std::partial_ordering::equivalent; }

std::ostream& operator<<(std::ostream& out, const SfxDto& record) {
  out << "SfxDto{"
      << "'name': '" << record.name() << "'";
  out << ", 'outputPath': '" << record.outputPath() << "'";
  out << ", 'effectId': '" << record.effectId() << "'";
  out << ", 'effectPath': '" << record.effectPath() << "'";
  out << ", 'activeIntervals': ";
  for (const auto& interval : record.activeIntervals()) {
    if (interval->type() == SONG) {
      out << static_cast<const SongInterval&>(*interval) << ", ";
    }
  }
  out << ", 'type': " << record.type();
  out << ", 'effectIdIndex': " << record.effectIdIndex() << ", 'repeats': " << record.repeats();
  out << ", 'fadeIn': " << record.fadeIn() << ", 'fadeOut': " << record.fadeOut();
  out << ", 'volume': " << record.volume() << ", 'reverb': " << record.reverb() << ", 'pan': " << record.pan();
  return out << "}";
}

SfxDto::SfxDtoBuilder::SfxDtoBuilder(const SfxDtoBuilder& other)
    : m_name(other.m_name),
      m_outputPath(other.m_outputPath),
      m_effectId(other.m_effectId),
      m_effectPath(other.m_effectPath),
      m_eventId(other.m_eventId),
      m_type(other.m_type),
      m_effectIdIndex(other.m_effectIdIndex),
      m_repeats(other.m_repeats),
      m_fadeIn(other.m_fadeIn),
      m_fadeOut(other.m_fadeOut),
      m_volume(other.m_volume),
      m_reverb(other.m_reverb),
      m_pan(other.m_pan) {
  CopyIntervals(other.m_intervals, m_intervals);
}

SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::operator=(const SfxDtoBuilder& other) {
  if (this == &other) {
    return *this;
  }
  m_name = other.m_name;
  m_outputPath = other.m_outputPath;
  m_effectId = other.m_effectId;
  m_effectPath = other.m_effectPath;
  m_eventId = other.m_eventId;
  m_type = other.m_type;
  m_effectIdIndex = other.m_effectIdIndex;
  m_repeats = other.m_repeats;
  m_fadeIn = other.m_fadeIn;
  m_fadeOut = other.m_fadeOut;
  m_volume = other.m_volume;
  m_reverb = other.m_reverb;
  m_pan = other.m_pan;
  CopyIntervals(other.m_intervals, m_intervals);
  return *this;
}

// Each setter overwrites the earlier value without checking it and returns this same builder for
// chaining. On the temporary that builder() returns, a chain has to end in build() or a copy
// within the same expression, as a kept reference would dangle.
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::name(const std::string& value) {
  m_name = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::outputPath(const std::string& value) {
  m_outputPath = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::effectId(const std::string& value) {
  m_effectId = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::effectPath(const std::string& value) {
  m_effectPath = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::eventId(const std::string& value) {
  m_eventId = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::type(SfxType value) {
  m_type = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::effectIdIndex(int value) {
  m_effectIdIndex = value;
  return *this;
}
// The number of extra passes after the first: 0 plays once, 2 plays three times, and -1 is
// endless. build() may override it.
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::repeats(int value) {
  m_repeats = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::fadeIn(uint16_t value) {
  m_fadeIn = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::fadeOut(uint16_t value) {
  m_fadeOut = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::volume(float value) {
  m_volume = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::reverb(float value) {
  m_reverb = value;
  return *this;
}
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::pan(float value) {
  m_pan = value;
  return *this;
}
// Adds to the intervals collected so far instead of replacing them; a duplicate is kept as a
// second entry.
SfxDto::SfxDtoBuilder& SfxDto::SfxDtoBuilder::addActiveInterval(const IntervalInterface& interval) {
  if (auto copy = CopySongInterval(interval)) {
    m_intervals.push_back(std::move(copy));
  }
  return *this;
}

SfxDto SfxDto::SfxDtoBuilder::build() const {
  // These are borrowed pointers: the constructor clones what they point to, so the builder keeps
  // its intervals and can build again.
  std::vector<IntervalInterface*> intervals;
  intervals.reserve(m_intervals.size());
  for (const auto& interval : m_intervals) {
    intervals.push_back(interval.get());
  }
  // An AMBIENT builder with 3 repeats yields -1, a PRIMARY one yields 3. The builder's own count
  // is unchanged.
  const int repeats = m_type == SfxType::AMBIENT ? -1 : m_repeats;
  return SfxDto(m_name, m_outputPath, m_effectId, m_effectPath, std::move(intervals), m_type, m_effectIdIndex, repeats,
                m_fadeIn, m_fadeOut, m_volume, m_reverb, m_pan, m_eventId);
}

// Zero is accepted for the index, the levels and the repeats, and -1 repeats is accepted as
// endless. The event id may be empty, and the levels have no upper limit.
bool SfxDto::SfxDtoBuilder::valid() const {
  // Written as "not less than" so that a NaN passes, as the record's users expect.
  return !m_name.empty() && !m_outputPath.empty() && !m_effectId.empty() && !m_effectPath.empty() &&
         !m_intervals.empty() && m_effectIdIndex >= 0 && !(m_volume < 0.0f) && !(m_reverb < 0.0f) && !(m_pan < 0.0f) &&
         m_repeats >= -1;
}

}  // namespace qarn::audio::sfx
