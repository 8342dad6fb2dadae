#pragma once
// A song's edits in the change log: one sequence per event kind, in tick order, and
// the song's state byte (0 plays when cued, 1 attacca, 2 skipped).

#include <cstdint>
#include <ostream>
#include <string>

#include "core/events.h"
#include "core/sequence.h"

namespace CL {

class MarkerSequence : public ChangeLogSequence<Marker> {
 public:
  using ChangeLogSequence<Marker>::ChangeLogSequence;
  MarkerSequence() = default;
  MarkerSequence(ChangeLogSequence<Marker> markers) : ChangeLogSequence<Marker>(std::move(markers)) {}
};

class SongLog {
 public:
  static constexpr uint8_t state_plays = 0;
  static constexpr uint8_t state_attacca = 1;
  static constexpr uint8_t state_skip = 2;

  SongLog() = default;
  SongLog(std::string songNumber, std::string songName)
      : m_number(std::move(songNumber)), m_name(std::move(songName)) {}

  const std::string& GetSongNumber() const { return m_number; }
  const std::string& GetSongName() const { return m_name; }
  void SetSongName(std::string name) { m_name = std::move(name); }
  uint8_t GetState() const { return m_state; }
  // Throws std::invalid_argument for a state other than 0, 1 or 2.
  void SetState(uint8_t state);

  const ChangeLogSequence<Vamp>& GetVamps() const { return m_vamps; }
  const ChangeLogSequence<Repeat>& GetRepeats() const { return m_repeats; }
  const ChangeLogSequence<Cut>& GetCuts() const { return m_cuts; }
  const ChangeLogSequence<Fermata>& GetFermatas() const { return m_fermatas; }
  const ChangeLogSequence<Caesura>& GetCaesuras() const { return m_caesuras; }
  // The caesuras the timeline draws: the song's own sequence, not a copy.
  const ChangeLogSequence<Caesura>& GetDisplayCaesurasRef() const { return m_caesuras; }
  const ChangeLogSequence<Click>& GetClicks() const { return m_clicks; }
  const ChangeLogSequence<TempoScale>& GetTempoScales() const { return m_tempoScales; }
  const ChangeLogSequence<Transpose>& GetTranspositions() const { return m_transpositions; }
  const MarkerSequence& GetMarkers() const { return m_markers; }
  const ChangeLogSequence<Osc>& GetOscs() const { return m_oscs; }
  const ChangeLogSequence<Sfx>& GetSfxs() const { return m_sfxs; }
  const ChangeLogSequence<SfxAmbient>& GetSfxAmbients() const { return m_sfxAmbients; }

  ChangeLogSequence<Vamp>& GetVamps() { return m_vamps; }
  ChangeLogSequence<Repeat>& GetRepeats() { return m_repeats; }
  ChangeLogSequence<Cut>& GetCuts() { return m_cuts; }
  ChangeLogSequence<Fermata>& GetFermatas() { return m_fermatas; }
  ChangeLogSequence<Caesura>& GetCaesuras() { return m_caesuras; }
  ChangeLogSequence<Click>& GetClicks() { return m_clicks; }
  ChangeLogSequence<TempoScale>& GetTempoScales() { return m_tempoScales; }
  ChangeLogSequence<Transpose>& GetTranspositions() { return m_transpositions; }
  MarkerSequence& GetMarkers() { return m_markers; }
  ChangeLogSequence<Osc>& GetOscs() { return m_oscs; }
  ChangeLogSequence<Sfx>& GetSfxs() { return m_sfxs; }
  ChangeLogSequence<SfxAmbient>& GetSfxAmbients() { return m_sfxAmbients; }

  // The sequence of an event code; nullptr for a code that has none.
  const cmn::QARNSequence* GetSequence(unsigned char code) const;

  // Adds a copy of the event to the sequence of its kind at its tick (after events of
  // the same tick). Throws std::invalid_argument for an unknown code.
  void AddEvent(const cmn::QarnEvent& event);

  // Calls f(sequence) for each of the twelve sequences, in stored order.
  template <typename F>
  void ForEachSequence(F&& f) const {
    ForEachSequence_(*this, f);
  }
  template <typename F>
  void ForEachSequence(F&& f) {
    ForEachSequence_(*this, f);
  }

  // Number, name, state, the count of sequences (12) and each sequence.
  void WriteBinary(std::ostream& out, const cmn::FileVersion& version) const;
  // Sequences may come in any order, each kind once; events out of tick order are
  // put in order (equal ticks keep their stored order).
  static SongLog ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion& version);

  friend bool operator==(const SongLog&, const SongLog&) = default;

 private:
  // One list of the sequences for the const and the mutable walk.
  template <typename Self, typename F>
  static void ForEachSequence_(Self& self, F& f) {
    f(self.m_vamps);
    f(self.m_repeats);
    f(self.m_cuts);
    f(self.m_fermatas);
    f(self.m_caesuras);
    f(self.m_clicks);
    f(self.m_tempoScales);
    f(self.m_transpositions);
    f(self.m_markers);
    f(self.m_oscs);
    f(self.m_sfxs);
    f(self.m_sfxAmbients);
  }

  std::string m_number;
  std::string m_name;
  uint8_t m_state = state_plays;
  ChangeLogSequence<Vamp> m_vamps;
  ChangeLogSequence<Repeat> m_repeats;
  ChangeLogSequence<Cut> m_cuts;
  ChangeLogSequence<Fermata> m_fermatas;
  ChangeLogSequence<Caesura> m_caesuras;
  ChangeLogSequence<Click> m_clicks;
  ChangeLogSequence<TempoScale> m_tempoScales;
  ChangeLogSequence<Transpose> m_transpositions;
  MarkerSequence m_markers;
  ChangeLogSequence<Osc> m_oscs;
  ChangeLogSequence<Sfx> m_sfxs;
  ChangeLogSequence<SfxAmbient> m_sfxAmbients;
};

}  // namespace CL
