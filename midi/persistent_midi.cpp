#include "midi/persistent_midi.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "core/voice_message.h"
#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "kit/midi_names.h"

namespace {

using std_midi::sb::CONTROL_CHANGE;
using std_midi::sb::NOTE_OFF;
using std_midi::sb::NOTE_ON;
using std_midi::sb::PITCH_BEND;
using std_midi::sb::PROGRAM_CHANGE;

using namespace std_midi::cc;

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
    case NOTE_ON:
      (InRange(number) ? m_notes : m_switches)[number] = event;
      break;
    case CONTROL_CHANGE:
      AddControlChange_(event);
      break;
    case PROGRAM_CHANGE:
      m_programChange = event;
      m_hasProgramChange = true;
      break;
    case PITCH_BEND:
      m_pitchBend = event;
      m_hasPitchBend = true;
      break;
    default:
      break;
  }
}

std::optional<PersistentMIDI::Parameter> PersistentMIDI::SelectedParameter_() const {
  const auto msb = m_controllers.find(m_nonRegisteredSelected ? kNonRegisteredMsb : kRegisteredMsb);
  const auto lsb = m_controllers.find(m_nonRegisteredSelected ? kNonRegisteredLsb : kRegisteredLsb);
  if (msb == m_controllers.end() && lsb == m_controllers.end())
    return std::nullopt;
  const Parameter selected{!m_nonRegisteredSelected, msb == m_controllers.end() ? uint8_t{127} : msb->second.GetData2(),
                           lsb == m_controllers.end() ? uint8_t{127} : lsb->second.GetData2()};
  // 127/127 is the null parameter: it selects none.
  if (selected.msb == 127 && selected.lsb == 127)
    return std::nullopt;
  return selected;
}

void PersistentMIDI::AddControlChange_(const qarn_midi::VoiceEvent& event) {
  const uint8_t number = event.GetData1();
  switch (number) {
    case kDataEntry:
    case kDataEntryLsb: {
      // Kept with the parameter it set, so a chase sends it after that select. None
      // selected: a receiver applies the entry to nothing.
      const std::optional<Parameter> selected = SelectedParameter_();
      if (!selected)
        return;
      ParameterValue& value = m_parameters[*selected];
      (number == kDataEntry ? value.msb : value.lsb) = event;
      return;
    }
    case kDataIncrement:
    case kDataDecrement: {
      // The selected parameter's value moves by one, as a receiver moves it.
      const std::optional<Parameter> selected = SelectedParameter_();
      if (!selected)
        return;
      const auto found = m_parameters.find(*selected);
      if (found == m_parameters.end() || !found->second.msb)
        return;
      qarn_midi::VoiceEvent& entry = *found->second.msb;
      const int stepped = entry.GetData2() + (number == kDataIncrement ? 1 : -1);
      entry.SetData2(static_cast<uint8_t>(std::clamp(stepped, 0, 127)));
      entry.SetTime(event.GetTime());
      return;
    }
    case kLocalControl:
      return;
    case kResetAllControllers:
      // What a receiver resets: modulation, expression, the pedals 64 to 67, the
      // parameter selects and the pitch bend; volume, pan, legato, hold 2 and the sound
      // and effect controllers stay.
      std::erase_if(m_controllers, [](const auto& entry) { return IsReset(entry.first); });
      m_hasPitchBend = false;
      m_nonRegisteredSelected = false;
      m_lastReset = event;
      return;
    default:
      break;
  }
  if (number == kAllSoundOff || number > kResetAllControllers) {
    // All sound off, all notes off and the mode changes end every key.
    m_notes.clear();
    m_switches.clear();
    return;
  }
  if (number == kNonRegisteredLsb || number == kNonRegisteredMsb)
    m_nonRegisteredSelected = true;
  else if (number == kRegisteredLsb || number == kRegisteredMsb)
    m_nonRegisteredSelected = false;
  m_controllers[number] = event;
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
        note, qarn_midi::VoiceEvent(event.GetTime(), static_cast<uint8_t>(NOTE_OFF | (event.GetStatus() & 0x0F)), note,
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
    case 7:  // volume
      return 100;
    case 8:   // balance
    case 10:  // pan
      return 64;
    case 11:  // expression
      return 127;
    case 91:  // reverb send
      return 40;
    case kNonRegisteredLsb:
    case kNonRegisteredMsb:
    case kRegisteredLsb:
    case kRegisteredMsb:
      return 127;
    default:
      // The sound controllers change the sound relative to the program: 64 is none.
      return number >= 70 && number <= 79 ? 64 : 0;
  }
}

bool PersistentMIDI::IsReset(uint8_t number) {
  return number == 1 || number == 11 || (number >= 64 && number <= 67) ||
         (number >= kNonRegisteredLsb && number <= kRegisteredMsb);
}

bool PersistentMIDI::HasDefault(uint8_t number) {
  return number != kDataEntry && number != kDataEntryLsb && number != kDataIncrement && number != kDataDecrement &&
         number < kAllSoundOff;
}

std::vector<qarn_midi::VoiceEvent> PersistentMIDI::GetControllerEvents() const {
  std::vector<qarn_midi::VoiceEvent> events;
  for (const auto& [number, event] : m_controllers) {
    if (number < kNonRegisteredLsb || number > kRegisteredMsb)
      events.push_back(event);
  }
  // The select as a receiver holds it while the entries go out: unknown at first.
  std::optional<Parameter> sent;
  const auto select = [&](const Parameter& parameter, qarn_midi::VoiceEvent like) {
    const uint8_t msbNumber = parameter.registered ? kRegisteredMsb : kNonRegisteredMsb;
    const uint8_t lsbNumber = parameter.registered ? kRegisteredLsb : kNonRegisteredLsb;
    const bool sameKind = sent && sent->registered == parameter.registered;
    if (!sameKind || sent->msb != parameter.msb)
      events.emplace_back(like.GetTime(), like.GetStatus(), msbNumber, parameter.msb);
    if (!sameKind || sent->lsb != parameter.lsb)
      events.emplace_back(like.GetTime(), like.GetStatus(), lsbNumber, parameter.lsb);
    sent = parameter;
  };
  for (const auto& [parameter, value] : m_parameters) {
    const qarn_midi::VoiceEvent& like = value.msb ? *value.msb : *value.lsb;
    if (parameter)
      select(*parameter, like);
    if (value.msb)
      events.push_back(*value.msb);
    if (value.lsb)
      events.push_back(*value.lsb);
  }
  // The select the state ends on, for the entries that follow it.
  const auto finalSelect = [&](bool registered) {
    const auto msb = m_controllers.find(registered ? kRegisteredMsb : kNonRegisteredMsb);
    const auto lsb = m_controllers.find(registered ? kRegisteredLsb : kNonRegisteredLsb);
    if (msb == m_controllers.end() && lsb == m_controllers.end())
      return;
    const Parameter parameter{registered, msb == m_controllers.end() ? uint8_t{127} : msb->second.GetData2(),
                              lsb == m_controllers.end() ? uint8_t{127} : lsb->second.GetData2()};
    // Only the halves the state holds: a half it never set stays as the receiver has it.
    const bool sameKind = sent && sent->registered == registered;
    if (msb != m_controllers.end() && (!sameKind || sent->msb != parameter.msb))
      events.push_back(msb->second);
    if (lsb != m_controllers.end() && (!sameKind || sent->lsb != parameter.lsb))
      events.push_back(lsb->second);
    sent = parameter;
  };
  const bool holdsASelect = m_controllers.lower_bound(kNonRegisteredLsb) != m_controllers.upper_bound(kRegisteredMsb);
  if (!holdsASelect) {
    // None selected (as after a reset): the entries' selects are not left standing.
    if (sent)
      select(Parameter{}, events.back());
    return events;
  }
  // The other kind first, the kind selected last after it.
  finalSelect(m_nonRegisteredSelected);
  finalSelect(!m_nonRegisteredSelected);
  return events;
}

std::vector<PersistentMIDI::ParameterSetting> PersistentMIDI::GetParameterSettings() const {
  std::vector<ParameterSetting> settings;
  for (const auto& [parameter, value] : m_parameters) {
    if (!parameter)
      continue;
    ParameterSetting setting{parameter->registered, parameter->msb, parameter->lsb, std::nullopt, std::nullopt};
    if (value.msb) {
      setting.valueMsb = value.msb->GetData2();
      setting.timeMsb = value.msb->GetTime();
    }
    if (value.lsb) {
      setting.valueLsb = value.lsb->GetData2();
      setting.timeLsb = value.lsb->GetTime();
    }
    settings.push_back(setting);
  }
  return settings;
}

std::optional<PersistentMIDI::ParameterSetting> PersistentMIDI::GetSelectedParameter() const {
  const auto msb = m_controllers.find(m_nonRegisteredSelected ? kNonRegisteredMsb : kRegisteredMsb);
  const auto lsb = m_controllers.find(m_nonRegisteredSelected ? kNonRegisteredLsb : kRegisteredLsb);
  if (msb == m_controllers.end() && lsb == m_controllers.end())
    return std::nullopt;
  return ParameterSetting{!m_nonRegisteredSelected, msb == m_controllers.end() ? uint8_t{127} : msb->second.GetData2(),
                          lsb == m_controllers.end() ? uint8_t{127} : lsb->second.GetData2(), std::nullopt,
                          std::nullopt};
}

PersistentMIDI::EventMap PersistentMIDI::GetPedalLifts() const {
  EventMap lifts;
  for (const auto& [number, cc] : m_controllers) {
    if (IsHoldPedal(number) && cc.GetData2() != 0)
      lifts.emplace(number, qarn_midi::VoiceEvent(cc.GetTime(), cc.GetStatus(), number, 0));
  }
  return lifts;
}

void PersistentMIDI::ReleaseAll() {
  m_notes.clear();
  m_switches.clear();
  for (const auto& [number, lift] : GetPedalLifts())
    m_controllers[number] = lift;
}

void PersistentMIDI::AppendEvents(std::vector<qarn_midi::VoiceEvent>& out) const {
  // First: it forgets nothing of what follows, which came after it.
  if (m_lastReset)
    out.push_back(*m_lastReset);
  for (const auto& entry : m_switches)
    out.push_back(entry.second);
  for (const auto& event : GetControllerEvents())
    out.push_back(event);
  // The selects again as they came, with their own times (those above may carry an
  // entry's): a receiver channel shared with other tracks goes by when each was set.
  for (const bool registered : {m_nonRegisteredSelected, !m_nonRegisteredSelected}) {
    for (const uint8_t number : {registered ? kRegisteredMsb : kNonRegisteredMsb,
                                 registered ? kRegisteredLsb : kNonRegisteredLsb}) {
      const auto found = m_controllers.find(number);
      if (found != m_controllers.end())
        out.push_back(found->second);
    }
  }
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
