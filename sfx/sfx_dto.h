#pragma once
// The record of one sound effect and its fluent builder. A plain value: no locking,
// no threads. Equality and ordering look at the twelve playback fields only (not
// the event id or the intervals); a NaN level makes a record unequal to itself.

#include <compare>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QMetaType>

#include "sfx/sfx_type.h"
#include "sfx/song_interval.h"

namespace qarn::audio::sfx {

class SfxDto {
 public:
  class SfxDtoBuilder;

  // Copies the song intervals among `intervals`; the caller keeps the pointed-to ones.
  SfxDto(std::string name, std::string outputPath, std::string effectId, std::string effectPath,
         std::vector<IntervalInterface*> intervals, SfxType type, int effectIdIndex, int repeats, uint16_t fadeIn,
         uint16_t fadeOut, float volume, float reverb, float pan, const std::string& eventId);
  SfxDto(const SfxDto& other);
  SfxDto(SfxDto&& other) noexcept;
  // Keeps this record's own event id; everything else is copied.
  SfxDto& operator=(const SfxDto& other);
  SfxDto& operator=(SfxDto&& other) noexcept;
  ~SfxDto();

  const std::string& name() const { return m_name; }
  const std::string& outputPath() const { return m_outputPath; }
  const std::string& effectId() const { return m_effectId; }
  const std::string& effectPath() const { return m_effectPath; }
  const std::string& eventId() const { return m_eventId; }
  const std::vector<std::unique_ptr<IntervalInterface>>& activeIntervals() const { return m_activeIntervals; }
  SfxType type() const { return m_type; }
  int effectIdIndex() const { return m_effectIdIndex; }
  int repeats() const { return m_repeats; }
  uint16_t fadeIn() const { return m_fadeIn; }
  uint16_t fadeOut() const { return m_fadeOut; }
  float volume() const { return m_volume; }
  float reverb() const { return m_reverb; }
  float pan() const { return m_pan; }

  void setName(const std::string& value) { m_name = value; }
  void setOutputPath(const std::string& value) { m_outputPath = value; }
  void setEffectId(const std::string& value) { m_effectId = value; }
  void setEffectPath(const std::string& value) { m_effectPath = value; }
  void setEventId(const std::string& value) { m_eventId = value; }
  void setType(SfxType value) { m_type = value; }
  void setEffectIdIndex(int value) { m_effectIdIndex = value; }
  void setRepeats(int value) { m_repeats = value; }
  void setFadeIn(uint16_t value) { m_fadeIn = value; }
  void setFadeOut(uint16_t value) { m_fadeOut = value; }
  void setVolume(float value) { m_volume = value; }
  void setReverb(float value) { m_reverb = value; }
  void setPan(float value) { m_pan = value; }

  // Appends a copy of a song interval; other kinds are ignored.
  void addActiveInterval(const IntervalInterface& interval);
  // True when a song interval of `songIndex` covers start..end. Throws
  // std::runtime_error on a sequence interval.
  bool isActiveInterval(const std::string& songIndex, uint32_t start, uint32_t end) const;

  static SfxDtoBuilder builder();

  std::partial_ordering operator<=>(const SfxDto& other) const;
  bool operator==(const SfxDto& other) const;

 private:
  std::string m_name;
  std::string m_outputPath;
  std::string m_effectId;
  std::string m_effectPath;
  std::string m_eventId;
  std::vector<std::unique_ptr<IntervalInterface>> m_activeIntervals;
  SfxType m_type = SfxType::PRIMARY;
  int m_effectIdIndex = 0;
  int m_repeats = 0;
  uint16_t m_fadeIn = 0;
  uint16_t m_fadeOut = 0;
  float m_volume = 1.0f;
  float m_reverb = 0.0f;
  float m_pan = 0.5f;
};

class SfxDto::SfxDtoBuilder {
 public:
  SfxDtoBuilder() = default;
  SfxDtoBuilder(const SfxDtoBuilder& other);
  SfxDtoBuilder& operator=(const SfxDtoBuilder& other);
  ~SfxDtoBuilder() = default;

  SfxDtoBuilder& name(const std::string& value);
  SfxDtoBuilder& outputPath(const std::string& value);
  SfxDtoBuilder& effectId(const std::string& value);
  SfxDtoBuilder& effectPath(const std::string& value);
  SfxDtoBuilder& eventId(const std::string& value);
  SfxDtoBuilder& type(SfxType value);
  SfxDtoBuilder& effectIdIndex(int value);
  SfxDtoBuilder& repeats(int value);
  SfxDtoBuilder& fadeIn(uint16_t value);
  SfxDtoBuilder& fadeOut(uint16_t value);
  SfxDtoBuilder& volume(float value);
  SfxDtoBuilder& reverb(float value);
  SfxDtoBuilder& pan(float value);
  SfxDtoBuilder& addActiveInterval(const IntervalInterface& interval);

  // Ambient effects always repeat endlessly, whatever repeat count was set.
  SfxDto build() const;

 private:
  friend class SfxDtoBuilderTestAccess;
  bool valid() const;

  std::string m_name;
  std::string m_outputPath;
  std::string m_effectId;
  std::string m_effectPath;
  std::string m_eventId;
  std::vector<std::unique_ptr<IntervalInterface>> m_intervals;
  SfxType m_type = SfxType::PRIMARY;
  int m_effectIdIndex = 0;
  int m_repeats = 0;
  uint16_t m_fadeIn = 0;
  uint16_t m_fadeOut = 0;
  float m_volume = 1.0f;
  float m_reverb = 0.0f;
  float m_pan = 0.5f;
};

// SfxDto{'name': '…', …} without the event id; see the record's text form.
std::ostream& operator<<(std::ostream& out, const SfxDto& record);

}  // namespace qarn::audio::sfx

Q_DECLARE_METATYPE(qarn::audio::SfxType)
Q_DECLARE_METATYPE(qarn::audio::sfx::SfxDto)
