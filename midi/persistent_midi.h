#pragma once
// The chase state of one MIDI track: what is in effect at a point of the song and
// must be re-sent (or undone) when playback jumps there. Held notes inside the
// track's note range, held switch notes outside it (such as articulation key
// switches), the last value of every controller, the last program change and the
// last pitch bend.
//
// Notes inside the range are transposed and folded back into the range by octaves;
// switch notes never are. A state without a range (255, 255) keeps every note as a
// switch and so never transposes. A note-off follows the same rule as its note-on,
// so a transposed note is always released at the pitch it was sent at.
//
// No lock: the owning stream serialises access.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/voice_track.h"

class PersistentMIDI {
 public:
  using EventMap = std::map<uint8_t, qarn_midi::VoiceEvent>;
  static constexpr uint8_t no_range = 255;

  PersistentMIDI() = default;
  explicit PersistentMIDI(std::pair<uint8_t, uint8_t> range);

  // Both bounds 255 means no range.
  void SetRange(std::pair<uint8_t, uint8_t> range);
  std::pair<uint8_t, uint8_t> GetRange() const { return {m_rangeLow, m_rangeHigh}; }
  bool HasRange() const { return m_hasRange; }

  // Records the event (note on/off, control change, program change, pitch bend;
  // other kinds are ignored). A note-on of velocity 0 is a note-off. A data entry (6,
  // 38) is kept with the parameter selected when it came (98 to 101); increments
  // (96, 97) step the kept entry's value (and take its time: the value is that new).
  // An entry with no parameter selected reaches none and is not kept. Of the channel's
  // mode messages, reset all controllers (121) forgets what it resets (and is kept as
  // the state's last reset, for tracks sharing a receiver channel) and the others that
  // end notes (120, 123 to 127) forget the held keys; none of them is kept otherwise.
  void AddEvent(const qarn_midi::VoiceEvent& event);
  // Records the event and returns what is to be sent: notes inside the range
  // transposed, everything else unchanged.
  qarn_midi::VoiceEvent AddEvent(const qarn_midi::VoiceEvent& event, int semitones);

  // The note moved by the semitones and folded by octaves into the range (and always
  // into 0..127); unchanged without a range or for 0 semitones.
  uint8_t GetTransposedNote(uint8_t note, int semitones) const;
  // The event with its first data byte transposed as a note.
  qarn_midi::VoiceEvent GetTransposedEvent(const qarn_midi::VoiceEvent& event, int semitones) const;

  // The entries of the map whose keys this state also holds.
  EventMap FilterNotes(const EventMap& target) const;
  EventMap FilterSwitches(const EventMap& target) const;
  EventMap FilterCCs(const EventMap& target) const;
  // What must be undone to go from this state to the target: note-offs for held
  // notes (switches) the target lacks; controllers the target lacks, set to their
  // defaults (ControllerDefault), leaving out those that have none.
  EventMap GetInverseNotes(const EventMap& target) const;
  EventMap GetInverseSwitches(const EventMap& target) const;
  EventMap GetInverseCCs(const EventMap& target) const;

  // The value a General MIDI receiver starts a controller at: volume 100, balance and
  // pan 64 (centre), expression 127 (full), the sound controllers 70 to 79 64 (no
  // change to the sound), reverb send 40, the parameter selects 127 (none); 0 for the
  // rest, pedals up, modulation, chorus and the other effects off among them.
  static uint8_t ControllerDefault(uint8_t number);
  // Data entry, increment and decrement change the parameter selected, and 120 to 127
  // are the channel's mode messages: none of them is a setting to put back.
  static bool HasDefault(uint8_t number);
  // Sustain, sostenuto and hold 2: while one is down, released notes ring on.
  static bool IsHoldPedal(uint8_t number) { return number == 64 || number == 66 || number == 69; }

  const EventMap& GetNotes() const { return m_notes; }
  const EventMap& GetSwitches() const { return m_switches; }
  // The controllers by number; data entries are not among them (see GetControllerEvents).
  const EventMap& GetCCs() const { return m_controllers; }
  // Every controller of the state in the order that sets it on a receiver: the plain
  // controllers, then each parameter's data entry after its own select, then the
  // select the state ends on. A select is sent only where it changes.
  std::vector<qarn_midi::VoiceEvent> GetControllerEvents() const;
  // A hold pedal that is down, lifted (value 0), by number.
  EventMap GetPedalLifts() const;
  // Records that everything sounding was released: no held keys, the pedals up.
  void ReleaseAll();
  bool HasProgramChange() const { return m_hasProgramChange; }
  const qarn_midi::VoiceEvent& GetProgramChange() const { return m_programChange; }
  bool HasPitchBend() const { return m_hasPitchBend; }
  const qarn_midi::VoiceEvent& GetPitchBend() const { return m_pitchBend; }
  // The last reset all controllers, when the state had one: what another track on the
  // receiver channel set before it no longer holds there.
  const std::optional<qarn_midi::VoiceEvent>& GetLastReset() const { return m_lastReset; }
  // What a reset all controllers sets back: modulation, expression, the pedals 64 to 67
  // and the parameter selects (and the pitch bend).
  static bool IsReset(uint8_t number);

  // A parameter's select and the values its data entries set.
  struct ParameterSetting {
    bool registered = true;
    uint8_t msb = 127;
    uint8_t lsb = 127;
    std::optional<uint8_t> valueMsb;
    std::optional<uint8_t> valueLsb;
    // When each half got its value (its entry, or the last increment).
    uint32_t timeMsb = 0;
    uint32_t timeLsb = 0;
  };
  // Every parameter the state has set, in order.
  std::vector<ParameterSetting> GetParameterSettings() const;
  // The parameter selected last, when the state selects one (127, 127 selects none);
  // a half never sent counts as 127.
  std::optional<ParameterSetting> GetSelectedParameter() const;

  // Appends the events that rebuild this state through AddEvent on a state with the
  // same range (for compact snapshots).
  void AppendEvents(std::vector<qarn_midi::VoiceEvent>& out) const;

  // Log lines: notes, switches and controllers.
  void PrintYourself() const;

 private:
  bool InRange(uint8_t note) const { return m_hasRange && m_rangeLow <= note && note <= m_rangeHigh; }
  void AddControlChange_(const qarn_midi::VoiceEvent& event);

  // A data entry's parameter: registered or not, and the 14-bit number from its select
  // (127, 127 selects none). Absent when nothing was selected yet.
  struct Parameter {
    bool registered = true;
    uint8_t msb = 127;
    uint8_t lsb = 127;
    auto operator<=>(const Parameter&) const = default;
  };
  struct ParameterValue {
    std::optional<qarn_midi::VoiceEvent> msb;  // controller 6
    std::optional<qarn_midi::VoiceEvent> lsb;  // controller 38
    bool operator==(const ParameterValue&) const = default;
  };
  // The parameter a data entry or increment reaches now; absent when none is selected.
  std::optional<Parameter> SelectedParameter_() const;

  uint8_t m_rangeLow = no_range;
  uint8_t m_rangeHigh = no_range;
  bool m_hasRange = false;
  EventMap m_switches;
  EventMap m_controllers;
  EventMap m_notes;
  // Which of the two kinds of select (registered 101/100, non-registered 99/98) came last.
  bool m_nonRegisteredSelected = false;
  std::map<std::optional<Parameter>, ParameterValue> m_parameters;
  qarn_midi::VoiceEvent m_programChange;
  qarn_midi::VoiceEvent m_pitchBend;
  bool m_hasProgramChange = false;
  bool m_hasPitchBend = false;
  std::optional<qarn_midi::VoiceEvent> m_lastReset;
};
