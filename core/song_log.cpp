/*
 * Files a song's events into one typed sequence per event code and reads and writes them as the
 * song's log. AddEvent picks the sequence by code, while GetSequence and the binary methods reach
 * the sequences through ForEachSequence. Both ways of filling a log keep each sequence in tick
 * order: AddEvent inserts at the right place and ReadBinary sorts after reading.
 */
#include "core/song_log.h"

#include <stdexcept>

#include "kit/format.h"

namespace CL {

namespace bin = qarn::core::bin;

namespace {

// Written ahead of the sequences and used as the upper limit when reading, so it must equal the
// number ForEachSequence visits. A new kind also needs a case in AddEvent.
constexpr uint8_t kSequenceCount = 12;

template <typename Sequence, typename Event>
void InsertAtTick(Sequence& sequence, const Event& event) {
  // Needs a sequence already in tick order. An event goes after those at its own tick: with events
  // at 0, 480, 480 and 960, a new one at 480 gets index 3, so equal ticks keep the order of
  // adding.
  const size_t index = sequence.UpperBound(event.abs_time());
  sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(index), event);
}

template <typename Kind, typename Sequence>
void AddAs(Sequence& sequence, const cmn::QarnEvent& event) {
  Kind kind;
  // Assigns only the QarnEvent part; whatever Kind adds keeps its default value.
  static_cast<cmn::QarnEvent&>(kind) = event;
  InsertAtTick(sequence, kind);
}

}  // namespace

void SongLog::SetState(uint8_t state) {
  if (state > state_skip)
    throw std::invalid_argument(kit::format("song state %u is not 0, 1 or 2", state));
  m_state = state;
}

// Returns a pointer into this log, valid only while the log lives, or null when no sequence has
// the code.
const cmn::QARNSequence* SongLog::GetSequence(unsigned char code) const {
  const cmn::QARNSequence* found = nullptr;
  ForEachSequence([&](const cmn::QARNSequence& sequence) {
    if (sequence.code() == code)
      found = &sequence;
  });
  return found;
}

void SongLog::AddEvent(const cmn::QarnEvent& event) {
  switch (event.code()) {
    case codes::VAMP:
      AddAs<Vamp>(m_vamps, event);
      break;
    case codes::REPEAT:
      AddAs<Repeat>(m_repeats, event);
      break;
    case codes::CUT:
      AddAs<Cut>(m_cuts, event);
      break;
    case codes::FERMATA:
      AddAs<Fermata>(m_fermatas, event);
      break;
    case codes::CAESURA:
      AddAs<Caesura>(m_caesuras, event);
      break;
    case codes::CLICK:
      AddAs<Click>(m_clicks, event);
      break;
    case codes::TEMPO_SCALE:
      AddAs<TempoScale>(m_tempoScales, event);
      break;
    case codes::TRANSPOSE:
      AddAs<Transpose>(m_transpositions, event);
      break;
    case codes::MARKER:
      AddAs<Marker>(m_markers, event);
      break;
    case codes::OSC:
      AddAs<Osc>(m_oscs, event);
      break;
    case codes::SFX:
      AddAs<Sfx>(m_sfxs, event);
      break;
    case codes::SFX_AMBIENT:
      AddAs<SfxAmbient>(m_sfxAmbients, event);
      break;
    default:
      throw std::invalid_argument(kit::format("no song log sequence for event code %u", event.code()));
  }
}

// Empty sequences are written too, which is why the count can be a constant.
void SongLog::WriteBinary(std::ostream& out, const cmn::FileVersion& version) const {
  bin::WriteString(out, m_number);
  bin::WriteString(out, m_name);
  bin::WriteU8(out, m_state);
  bin::WriteU8(out, kSequenceCount);
  ForEachSequence([&](const cmn::QARNSequence& sequence) { sequence.WriteBinary(out, version); });
}

// Sequences may come in any order and some may be absent; those keep their default state.
SongLog SongLog::ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion& version) {
  SongLog log;
  log.m_number = in.String("song number");
  log.m_name = in.String("song name");
  log.m_state = in.U8("song state");
  if (log.m_state > state_skip) {
    in.Fail(kit::format("song %s has state %u (0, 1 or 2 expected)", log.m_number.c_str(), log.m_state));
  }
  const uint8_t count = in.U8("sequence count");
  if (count > kSequenceCount)
    in.Fail(kit::format("song %s has %u sequences", log.m_number.c_str(), count));
  uint32_t seen = 0;
  for (uint8_t i = 0; i < count; ++i) {
    // Only peeked at, so that Sequence::ReadBinary still finds the code at the front of the
    // sequence.
    const unsigned char code = in.PeekU8("sequence code");
    bool matched = false;
    unsigned bit = 0;
    log.ForEachSequence([&](auto& sequence) {
      using Sequence = std::remove_reference_t<decltype(sequence)>;
      // Counted before the early return, so that a sequence has the same bit on every pass: the
      // second one visited uses 1u << 2, which is 4. Seen gathers these bits to catch a code that
      // comes twice.
      ++bit;
      if (matched || sequence.code() != code)
        return;
      matched = true;
      if (seen & (1u << bit))
        in.Fail(kit::format("song %s has two sequences of code %u", log.m_number.c_str(), code));
      seen |= 1u << bit;
      sequence = Sequence(Sequence::ReadBinary(in, version));
      // The order in the file is not relied on; a later AddEvent needs tick order to find its
      // place.
      sequence.SortByTick();
    });
    if (!matched)
      in.Fail(kit::format("song %s has a sequence of unknown code %u", log.m_number.c_str(), code));
  }
  // A click of no notated 32nd notes gives no MIDI clocks per click in any meter.
  for (const auto& click : log.m_clicks) {
    // Negative values are refused along with 0. This waits until all sequences are read, since the
    // clicks may come at any position.
    if (click.int_value() < 1) {
      in.Fail(kit::format("song %s cannot be played: a click every %d notated 32nd notes at tick %u",
                          log.m_number.c_str(), click.int_value(), click.start()));
    }
  }
  return log;
}

}  // namespace CL
