/*
 * Holds the settings as a plain value type that can be filled by the long constructor, by setters
 * or by a builder. The builder fills an object of its own and hands out copies of it, so nothing
 * is shared between the builder and its results. No value is checked or clamped on any of these
 * ways in.
 */
#pragma once
// What to play for a user's own audio file: the file, where, and how.

#include <cstdint>

#include <QString>

namespace qarn::audio {

// Carried unchanged; nothing in the system sets or reads it beyond the default.
enum class CustomAudioCommand : int32_t {
  None = 0,
};

class CustomAudioParameters {
 public:
  // Only declared here: the builder holds a CustomAudioParameters by value, so it can be defined
  // only once this class is complete.
  class Builder;

  CustomAudioParameters() = default;
  CustomAudioParameters(QString name, QString file, QString outputPath, QString networkPatch, int repeats,
                        uint32_t fadeIn, uint32_t fadeOut, double volume, double reverb, double pan,
                        CustomAudioCommand command);
  CustomAudioParameters(const CustomAudioParameters&) = default;
  CustomAudioParameters(CustomAudioParameters&& other) noexcept;
  CustomAudioParameters& operator=(const CustomAudioParameters& other);
  // Leaves the source's texts empty and its numbers 0.
  CustomAudioParameters& operator=(CustomAudioParameters&& other) noexcept;
  ~CustomAudioParameters() = default;

  QString name() const { return m_name; }
  QString file() const { return m_file; }
  QString outputPath() const { return m_outputPath; }
  QString networkPatch() const { return m_networkPatch; }
  int repeats() const { return m_repeats; }
  uint32_t fadeIn() const { return m_fadeIn; }
  uint32_t fadeOut() const { return m_fadeOut; }
  double volume() const { return m_volume; }
  double reverb() const { return m_reverb; }
  double pan() const { return m_pan; }
  CustomAudioCommand command() const { return m_command; }

  // Setters share the getter's name and differ by the argument: file() reads and file(value)
  // writes. The name has no setter, so after construction it changes only by assigning a whole
  // object.
  void file(const QString& value) { m_file = value; }
  void outputPath(const QString& value) { m_outputPath = value; }
  void networkPatch(const QString& value) { m_networkPatch = value; }
  void repeats(int value) { m_repeats = value; }
  void fadeIn(uint32_t value) { m_fadeIn = value; }
  void fadeOut(uint32_t value) { m_fadeOut = value; }
  void volume(double value) { m_volume = value; }
  void reverb(double value) { m_reverb = value; }
  void pan(double value) { m_pan = value; }
  // The one setter whose name differs from its getter, command().
  void commandIndex(CustomAudioCommand value) { m_command = value; }

  static Builder builder();

 private:
  QString m_name;
  QString m_file;
  QString m_outputPath;
  QString m_networkPatch;
  // The defaults also apply to whatever a builder caller leaves out. Without a call to volume(),
  // for example, the result has volume 0.0.
  int m_repeats = 0;
  uint32_t m_fadeIn = 0;
  uint32_t m_fadeOut = 0;
  double m_volume = 0.0;
  double m_reverb = 0.0;
  double m_pan = 0.0;
  CustomAudioCommand m_command = CustomAudioCommand::None;
};

// As a nested class it may write the private fields directly, which is how it can set the name as
// well. Each call returns the same builder for chaining, and a repeated call overwrites the
// earlier value.
class CustomAudioParameters::Builder {
 public:
  Builder& name(const QString& value) {
    m_values.m_name = value;
    return *this;
  }
  Builder& file(const QString& value) {
    m_values.m_file = value;
    return *this;
  }
  Builder& outputPath(const QString& value) {
    m_values.m_outputPath = value;
    return *this;
  }
  Builder& networkPatch(const QString& value) {
    m_values.m_networkPatch = value;
    return *this;
  }
  Builder& repeats(int value) {
    m_values.m_repeats = value;
    return *this;
  }
  Builder& fadeIn(uint32_t value) {
    m_values.m_fadeIn = value;
    return *this;
  }
  Builder& fadeOut(uint32_t value) {
    m_values.m_fadeOut = value;
    return *this;
  }
  Builder& volume(double value) {
    m_values.m_volume = value;
    return *this;
  }
  Builder& reverb(double value) {
    m_values.m_reverb = value;
    return *this;
  }
  Builder& pan(double value) {
    m_values.m_pan = value;
    return *this;
  }
  Builder& command(CustomAudioCommand value) {
    m_values.m_command = value;
    return *this;
  }
  // Returns a copy, so the builder can go on: build(), then volume(0.5) and build() again give two
  // objects, and the first is unchanged.
  CustomAudioParameters build() const { return m_values; }

 private:
  // The constructor below is private, and an enclosing class has no special access to a nested
  // one, so builder() needs this.
  friend class CustomAudioParameters;
  Builder() = default;
  CustomAudioParameters m_values;
};

}  // namespace qarn::audio
