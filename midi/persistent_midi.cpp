#include "midi/persistent_midi.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "kit/midi_names.h"

namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kPitchBend = 0xE0;

PersistentMIDI::EventMap KeepKeys(const PersistentMIDI::EventMap& target, const PersistentMIDI::EventMap& keys) {
  PersistentMIDI::EventMap kept;
  for (const auto& [key, event] : target) {
    if (keys.count(key) != 0)
      kept.emplace(key, event);
  }
  return kept;
}

void PrintEntries(const PersistentMIDI::EventMap& entries, bool asNotes) {
  for (const auto& [key, event] : entries) {
    std::ostringstream text;
    event.WriteString(text);
    const std::string label = asNotes ? kit::midi::GetNoteName(key) : std::to_string(key);
    kit::CoutBuffer line;
    line << kit::format("    %-8s", label.c_str()) << text.str() << kit::endl;
  }
}

}  // namespace

PersistentMIDI::PersistentMIDI(std::pair<uint8_t, uint8_t> range) { SetRange(range); }

void PersistentMIDI::SetRange(std::pair<uint8_t, uint8_t> range) {
  m_rangeLow = range.first;
  m_rangeHigh = range.second;
  m_hasRange = !(range.first == no_range && range.second == no_range);
}

void PersistentMIDI::AddEvent(const qarn_midi::VoiceEvent& event) {
  const uint8_t number = event.GetData1();
  // A note-on of velocity 0 ends the note: held, it would be struck again by a chase.
  if (event.IsNoteOff()) {
    m_switches.erase(number);
    m_notes.erase(number);
    return;
  }
  switch (event.GetStatus() & 0xF0) {
    case kNoteOn:
      (InRange(number) ? m_notes : m_switches)[number] = event;
      break;
    case kControlChange:
      m_controllers[number] = event;
      break;
    case kProgramChange:
      m_programChange = event;
      m_hasProgramChange = true;
      break;
    case kPitchBend:
      m_pitchBend = event;
      m_hasPitchBend = true;
      break;
    default:
      break;
  }
}

qarn_midi::VoiceEvent PersistentMIDI::AddEvent(const qarn_midi::VoiceEvent& event, int semitones) {
  AddEvent(event);
  // Off and on share the in-range test, so a switch note is released untransposed
  // just as it was struck.
  if ((event.IsNoteOn() || event.IsNoteOff()) && InRange(event.GetData1())) {
    return GetTransposedEvent(event, semitones);
  }
  return event;
}

uint8_t PersistentMIDI::GetTransposedNote(uint8_t note, int semitones) const {
  if (!m_hasRange || semitones == 0)
    return note;
  // The part of the range a MIDI note can reach; an empty one folds into 0..127.
  int64_t low = m_rangeLow;
  int64_t high = std::min<int64_t>(m_rangeHigh, 127);
  if (low > high) {
    low = 0;
    high = 127;
  }
  // Wide arithmetic, so that no transposition wraps.
  int64_t result = static_cast<int64_t>(note) + semitones;
  if (result < low) {
    result += 12 * ((low - result + 11) / 12);
    // A range narrower than an octave can be jumped over; stay a MIDI note.
    if (result > 127)
      result -= 12;
  } else if (result > high) {
    result -= 12 * ((result - high + 11) / 12);
    if (result < 0)
      result += 12;
  }
  return static_cast<uint8_t>(result);
}

qarn_midi::VoiceEvent PersistentMIDI::GetTransposedEvent(const qarn_midi::VoiceEvent& event, int semitones) const {
  return qarn_midi::VoiceEvent(event.GetTime(), event.GetStatus(), GetTransposedNote(event.GetData1(), semitones),
                               event.GetData2());
}

PersistentMIDI::EventMap PersistentMIDI::FilterNotes(const EventMap& target) const { return KeepKeys(target, m_notes); }

PersistentMIDI::EventMap PersistentMIDI::FilterSwitches(const EventMap& target) const {
  return KeepKeys(target, m_switches);
}

PersistentMIDI::EventMap PersistentMIDI::FilterCCs(const EventMap& target) const {
  return KeepKeys(target, m_controllers);
}

namespace {

PersistentMIDI::EventMap NoteOffsFor(const PersistentMIDI::EventMap& held, const PersistentMIDI::EventMap& target) {
  PersistentMIDI::EventMap offs;
  for (const auto& [note, event] : held) {
    if (target.count(note) != 0)
      continue;
    offs.emplace(
        note, qarn_midi::VoiceEvent(event.GetTime(), static_cast<uint8_t>(kNoteOff | (event.GetStatus() & 0x0F)), note,
                                    event.GetData2()));
  }
  return offs;
}

}  // namespace

PersistentMIDI::EventMap PersistentMIDI::GetInverseNotes(const EventMap& target) const {
  return NoteOffsFor(m_notes, target);
}

PersistentMIDI::EventMap PersistentMIDI::GetInverseSwitches(const EventMap& target) const {
  return NoteOffsFor(m_switches, target);
}

PersistentMIDI::EventMap PersistentMIDI::GetInverseCCs(const EventMap& target) const {
  EventMap resets;
  for (const auto& [number, event] : m_controllers) {
    if (target.count(number) != 0 || !HasDefault(number))
      continue;
    qarn_midi::VoiceEvent reset = event;
    reset.SetData2(ControllerDefault(number));
    resets.emplace(number, reset);
  }
  return resets;
}

uint8_t PersistentMIDI::ControllerDefault(uint8_t number) {
  switch (number) {
    case 7:
      return 100;
    case 8:
    case 10:
      return 64;
    case 11:
    case 98:
    case 99:
    case 100:
    case 101:
      return 127;
    default:
      return 0;
  }
}

bool PersistentMIDI::HasDefault(uint8_t number) {
  return number != 6 && number != 38 && number != 96 && number != 97 && number < 120;
}

void PersistentMIDI::AppendEvents(std::vector<qarn_midi::VoiceEvent>& out) const {
  for (const auto& entry : m_switches)
    out.push_back(entry.second);
  for (const auto& entry : m_controllers)
    out.push_back(entry.second);
  for (const auto& entry : m_notes)
    out.push_back(entry.second);
  if (m_hasProgramChange)
    out.push_back(m_programChange);
  if (m_hasPitchBend)
    out.push_back(m_pitchBend);
}

void PersistentMIDI::PrintYourself() const {
  kit::CoutBuffer out;
  out << "PersistentMidi" << kit::endl;
  out << "  Notes:" << kit::endl;
  PrintEntries(m_notes, true);
  out << "  Switches:" << kit::endl;
  PrintEntries(m_switches, true);
  out << "  CCs:" << kit::endl;
  PrintEntries(m_controllers, false);
}
