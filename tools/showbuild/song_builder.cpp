#include "tools/showbuild/song_builder.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "core/events.h"
#include "core/timeline.h"
#include "kit/format.h"
#include "velora/velora_track_settings.h"

namespace qarn::showbuild {
namespace {

using midifile::MidiEvent;
using midifile::MidiFile;
using midifile::MidiFileError;

// Bars and beats are kept in memory and on disk one entry per beat; this bounds what
// a hostile file (a huge end tick) can make the builder allocate.
constexpr std::size_t kMaxBeats = 2'000'000;

struct Timed {
  std::uint32_t tick;
  std::size_t order;  // file track, then position in it: keeps equal ticks stable
  const MidiEvent* event;
};

bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (extra > 0 && i + extra >= text.size())
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += extra + 1;
  }
  return true;
}

// Keeps the last of several entries at one tick; `items` is in tick order.
template <typename T>
TL::TimelineSequence<T> LastPerTick(const std::vector<T>& items) {
  TL::TimelineSequence<T> sequence;
  for (const auto& item : items) {
    if (!sequence.empty() && sequence.back().tick == item.tick) {
      sequence.elements().back() = item;
    } else {
      sequence.push_back(item);
    }
  }
  return sequence;
}

class SongMaker {
 public:
  SongMaker(const MidiFile& file, const SongDescription& description, const std::string& descriptionSource)
      : m_file(file), m_description(description), m_source(descriptionSource) {}

  BuiltSong Make() {
    if (m_file.ticksPerQuarter < 24) {
      FailMidi(kit::format("%u ticks per quarter note (the player needs at least 24)", m_file.ticksPerQuarter));
    }
    BuiltSong built{qarn_midi::SongData(m_description.number, m_description.name, m_file.ticksPerQuarter),
                    CL::SongLog(m_description.number, m_description.name)};
    CollectEvents();
    FindSongEnd();
    if (m_lastTick == 0)
      FailMidi("the song has no length: every track ends at tick 0");

    TL::Timeline timeline;
    timeline.SetLastTickIndex(m_lastTick);
    MakeTimeMaps(timeline);
    MakeBarsBeats(timeline);
    built.notices = UnfollowedTrackNotices();
    const std::vector<std::string> joined = JoinedTrackNotices();
    built.notices.insert(built.notices.end(), joined.begin(), joined.end());
    MakePages(timeline);
    built.song.SetTimeline(std::move(timeline));
    MakeTracks(built.song);
    const std::string reason = built.song.FindUnplayableReason();
    if (!reason.empty())
      FailMidi(kit::format("song %s cannot be played: %s", m_description.number.c_str(), reason.c_str()));

    MakeLog(built.log, built.song);
    return built;
  }

 private:
  [[noreturn]] void FailMidi(const std::string& what) const {
    throw MidiFileError(kit::format("%s: %s", m_description.midiPath.c_str(), what.c_str()));
  }
  [[noreturn]] void FailDescription(const std::string& where, const std::string& what) const {
    throw DescriptionError(kit::format("%s: %s %s", m_source.c_str(), where.c_str(), what.c_str()));
  }

  // Sorts every event of the file into voice messages by track id and meta events,
  // each list in time order.
  void CollectEvents() {
    std::size_t order = 0;
    for (std::size_t t = 0; t < m_file.tracks.size(); ++t) {
      const auto& track = m_file.tracks[t];
      FileTrack facts{track.endTick};
      std::uint8_t port = 0;
      std::set<std::uint16_t> fed;
      std::string name;
      for (const auto& event : track.events) {
        facts.endTick = std::max(facts.endTick, event.tick);
        const Timed timed{event.tick, order++, &event};
        if (event.IsNoteOn()) {
          facts.holdsNotes = true;
          m_lastSoundingTick = std::max(m_lastSoundingTick, event.tick);
        } else if (event.IsNoteOff()) {
          // A note sounds up to the tick before its note-off.
          m_lastSoundingTick = std::max(m_lastSoundingTick, event.tick == 0 ? 0u : event.tick - 1);
        }
        if (event.IsVoice()) {
          const auto id = static_cast<std::uint16_t>(port * 16 + event.Channel());
          m_voice[id].push_back(timed);
          fed.insert(id);
        } else if (event.IsMeta(midifile::kMetaPort)) {
          port = event.Port();
        } else if (event.IsMeta(midifile::kMetaTrackName) && name.empty()) {
          // Files pad names to a fixed width ("Bass      "); the mixer shows and
          // judges them trimmed.
          name = VeloraTrackSettings::TrimmedTrackName(TextAsUtf8(event.Text()));
        } else if (event.IsMeta(midifile::kMetaTempo)) {
          m_tempos.push_back(timed);
        } else if (event.IsMeta(midifile::kMetaTimeSignature)) {
          m_meters.push_back(timed);
        } else if (event.IsMeta(midifile::kMetaKeySignature)) {
          m_keys.push_back(timed);
        } else if (event.IsMeta(midifile::kMetaMarker)) {
          m_markers.push_back(timed);
        }
      }
      // A file track that plays on one channel names it; several on one channel (a
      // piano's two hands) are one mixer row, named after them all.
      if (fed.size() == 1 && !name.empty()) {
        auto& names = m_names[*fed.begin()];
        if (std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(name);
      }
      for (const std::uint16_t id : fed)
        m_fedBy[id].push_back(t);
      facts.name = name;
      m_fileTracks.push_back(std::move(facts));
    }
    auto byTime = [](const Timed& a, const Timed& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; };
    for (auto* list : {&m_tempos, &m_meters, &m_keys, &m_markers})
      std::sort(list->begin(), list->end(), byTime);
    for (auto& [id, list] : m_voice)
      std::sort(list.begin(), list.end(), byTime);
  }

  // Converters often end a conductor track (tempo and meters, no notes) long after the
  // music; following it would add silent bars before the next song. So the music runs
  // to where its last note ends (as far as any track goes), or to the end of track of
  // a file track that holds notes, whichever is later; a track without notes that ends
  // later is not followed, and a notice says so. A file without notes runs to its last
  // end of track. The song then ends on the bar line that closes the bar the music
  // ends in: most files end their last note, and their tracks, before that line, and a
  // loop, a caesura or the next song belongs on the line, not on the last event.
  // What lies past the end is left out.
  void FindSongEnd() {
    std::uint32_t fileEnd = 0;
    std::uint32_t noteTracksEnd = 0;
    bool anyNotes = false;
    for (const FileTrack& track : m_fileTracks) {
      fileEnd = std::max(fileEnd, track.endTick);
      if (track.holdsNotes) {
        anyNotes = true;
        noteTracksEnd = std::max(noteTracksEnd, track.endTick);
      }
    }
    const std::vector<TL::Meter> meters = Meters();
    std::uint32_t musicEnd = fileEnd;
    if (anyNotes) {
      const std::uint64_t lastBarEnd = BarAt(meters, m_lastSoundingTick).end;
      musicEnd = std::max(noteTracksEnd, static_cast<std::uint32_t>(std::min<std::uint64_t>(lastBarEnd, fileEnd)));
      for (std::size_t t = 0; t < m_fileTracks.size(); ++t) {
        if (m_fileTracks[t].endTick > musicEnd)
          m_unfollowed.push_back({t, BarAt(meters, m_fileTracks[t].endTick - 1).number});
      }
    }
    if (musicEnd == 0)
      return;
    m_lastTick = FinalBarLine(meters, musicEnd);
    const auto after = [end = m_lastTick](const Timed& timed) { return timed.tick > end; };
    for (auto* list : {&m_tempos, &m_meters, &m_keys, &m_markers})
      std::erase_if(*list, after);
    for (auto it = m_voice.begin(); it != m_voice.end();) {
      // A note held past the end (into a sliver) ends with the song.
      for (Timed& timed : it->second) {
        if (after(timed) && timed.event->IsNoteOff())
          timed.tick = m_lastTick;
      }
      std::erase_if(it->second, after);
      it = it->second.empty() ? m_voice.erase(it) : std::next(it);
    }
  }

  // The bar line that closes the bar holding the music's last tick (before `musicEnd`).
  // Many sequencers put the end of track a few ticks past a bar line: that sliver,
  // shorter than a beat and with no note starting in it, is not a bar a musician
  // counts (nor one to jump to), so the song ends on the line before it.
  std::uint32_t FinalBarLine(const std::vector<TL::Meter>& meters, std::uint32_t musicEnd) const {
    const BarPlace bar = BarAt(meters, musicEnd - 1);
    const TL::Meter& meter = *std::prev(std::upper_bound(
        meters.begin(), meters.end(), bar.start, [](std::uint64_t tick, const TL::Meter& m) { return tick < m.tick; }));
    const std::uint64_t beatLength = 4ull * m_file.ticksPerQuarter / meter.denominator;
    if (bar.number > 1 && musicEnd - bar.start < beatLength && !NoteStartsAtOrAfter(bar.start))
      return static_cast<std::uint32_t>(bar.start);
    if (bar.end > std::numeric_limits<std::uint32_t>::max())
      FailMidi(kit::format("the song's last bar ends after tick %u", std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(bar.end);
  }

  bool NoteStartsAtOrAfter(std::uint64_t tick) const {
    for (const auto& [id, list] : m_voice) {
      for (const Timed& timed : list) {
        if (timed.tick >= tick && timed.event->IsNoteOn())
          return true;
      }
    }
    return false;
  }

  std::vector<std::string> UnfollowedTrackNotices() const {
    std::vector<std::string> notices;
    for (const auto& [index, bar] : m_unfollowed) {
      const FileTrack& track = m_fileTracks[index];
      const std::string named = track.name.empty() ? std::string() : " \"" + track.name + "\"";
      notices.push_back(kit::format(
          "Song %s \"%s\": file track %zu%s holds no notes and ends in bar %llu, after the song's last bar (%zu): "
          "the song ends with its last note's bar, and what that track holds after it is left out",
          m_description.number.c_str(), m_description.name.c_str(), index + 1, named.c_str(), static_cast<unsigned long long>(bar),
          m_downbeatIndex.size()));
    }
    return notices;
  }

  // Which file tracks were joined on one channel, and the mixer row they make.
  std::vector<std::string> JoinedTrackNotices() const {
    std::vector<std::string> notices;
    for (const auto& [id, tracks] : m_fedBy) {
      if (tracks.size() < 2)
        continue;
      std::string which;
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        const FileTrack& track = m_fileTracks[tracks[i]];
        which += i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ";
        which += kit::format("%zu", tracks[i] + 1);
        if (!track.name.empty())
          which += " \"" + track.name + "\"";
      }
      notices.push_back(kit::format("Song %s \"%s\": file tracks %s play on %s and are one mixer row, \"%s\"",
                                    m_description.number.c_str(), m_description.name.c_str(), which.c_str(),
                                    ChannelText(id).c_str(), TrackName(id).c_str()));
    }
    return notices;
  }

  static std::string ChannelText(std::uint16_t id) {
    const unsigned port = id / 16;
    const unsigned channel = id % 16 + 1u;
    return port == 0 ? kit::format("channel %u", channel) : kit::format("port %u channel %u", port, channel);
  }

  // The description's name of the track; else the names of the file tracks that play
  // on its channel alone, joined; else its port and channel. At most 255 bytes, as the
  // mixer's settings store it, cut where a character begins.
  std::string TrackName(std::uint16_t id) const {
    const auto given = m_description.trackNames.find(id);
    if (given != m_description.trackNames.end())
      return given->second;
    std::string name;
    const auto named = m_names.find(id);
    if (named != m_names.end()) {
      for (const std::string& part : named->second)
        name += (name.empty() ? "" : " + ") + part;
    }
    if (name.empty())
      name = kit::format("Port %u Channel %u", static_cast<unsigned>(id / 16), id % 16 + 1u);
    if (name.size() > 255) {
      std::size_t end = 255;
      while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
      name.resize(end);
    }
    return name;
  }

  struct BarPlace {
    std::uint64_t number;  // from 1
    std::uint64_t start;   // the tick of its own bar line
    std::uint64_t end;     // the tick of the next bar line
  };
  // The bar that holds `tick`, as MakeBarsBeats counts bars (a meter change starts a
  // bar), worked out per meter so that a far tick costs no walk.
  BarPlace BarAt(const std::vector<TL::Meter>& meters, std::uint64_t tick) const {
    const std::uint64_t wholeNote = 4ull * m_file.ticksPerQuarter;
    std::uint64_t barsBefore = 0;
    for (std::size_t m = 0; m < meters.size(); ++m) {
      const TL::Meter& meter = meters[m];
      const bool last = m + 1 == meters.size() || meters[m + 1].tick > tick;
      // Beat k of the meter lies at meter.tick + k * wholeNote / denominator.
      const auto beatTick = [&](std::uint64_t k) { return meter.tick + k * wholeNote / meter.denominator; };
      if (!last) {
        const std::uint64_t span = meters[m + 1].tick - meter.tick;
        const std::uint64_t beats = (span * meter.denominator + wholeNote - 1) / wholeNote;
        barsBefore += (beats + meter.numerator - 1) / meter.numerator;
        continue;
      }
      const std::uint64_t beat = ((tick - meter.tick + 1) * meter.denominator - 1) / wholeNote;
      const std::uint64_t bar = beat / meter.numerator;
      std::uint64_t end = beatTick((bar + 1) * meter.numerator);
      if (m + 1 < meters.size())
        end = std::min<std::uint64_t>(end, meters[m + 1].tick);
      return BarPlace{barsBefore + bar + 1, beatTick(bar * meter.numerator), end};
    }
    return BarPlace{1, 0, 0};  // never: the meters start at tick 0
  }

  // The meters of the file, with 4/4 at tick 0 when it gives none there; of several at
  // one tick the last counts.
  std::vector<TL::Meter> Meters() const {
    std::vector<TL::Meter> meters;
    if (m_meters.empty() || m_meters.front().tick != 0)
      meters.emplace_back(0, 4, 4, 24, 8);
    for (const auto& timed : m_meters) {
      const auto signature = timed.event->GetTimeSignature();
      // Some writers leave the metronome fields 0; the player needs them, so they
      // take the usual values (a click per quarter note, 8 32nds to the quarter).
      const TL::Meter meter(timed.tick, signature.numerator, static_cast<std::uint8_t>(signature.Denominator()),
                            signature.clocksPerClick == 0 ? 24 : signature.clocksPerClick,
                            signature.thirtySecondsPerQuarter == 0 ? 8 : signature.thirtySecondsPerQuarter);
      if (!meters.empty() && meters.back().tick == meter.tick)
        meters.back() = meter;
      else
        meters.push_back(meter);
    }
    return meters;
  }

  void MakeTimeMaps(TL::Timeline& timeline) const {
    std::vector<TL::Tempo> tempos;
    if (m_tempos.empty() || m_tempos.front().tick != 0)
      tempos.emplace_back(0, 500000);
    for (const auto& timed : m_tempos) {
      const std::uint32_t us = timed.event->MicrosecondsPerQuarter();
      if (us == 0)
        FailMidi(kit::format("a tempo of 0 microseconds per quarter note at tick %u", timed.tick));
      tempos.emplace_back(timed.tick, us);
    }
    timeline.SetTempos(LastPerTick(tempos));

    timeline.SetMeters(LastPerTick(Meters()));

    std::vector<TL::Key> keys;
    if (m_keys.empty() || m_keys.front().tick != 0)
      keys.emplace_back(0, 0, 0);
    for (const auto& timed : m_keys) {
      const auto signature = timed.event->GetKeySignature();
      keys.emplace_back(timed.tick, signature.sharpsOrFlats, signature.minor ? 1 : 0);
    }
    timeline.SetKeys(LastPerTick(keys));
  }

  void MakeBarsBeats(TL::Timeline& timeline) {
    const auto& meters = timeline.GetMeters();
    auto& barsBeats = timeline.GetBarsBeats();
    std::uint32_t bar = 0;
    for (std::size_t m = 0; m < meters.size(); ++m) {
      const auto& meter = meters[m];
      const std::uint64_t segmentEnd = m + 1 < meters.size() ? meters[m + 1].tick : m_lastTick;
      // Each beat's tick is worked out from the meter's start, so beats that are not
      // a whole number of ticks never drift.
      const std::uint64_t wholeNote = 4ull * m_file.ticksPerQuarter;
      if (wholeNote < meter.denominator) {
        FailMidi(kit::format("a 1/%u beat is shorter than a tick at %u ticks per quarter note", meter.denominator,
                             m_file.ticksPerQuarter));
      }
      for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t tick = meter.tick + k * wholeNote / meter.denominator;
        if (tick >= segmentEnd || tick >= m_lastTick)
          break;
        const auto beat = static_cast<std::int32_t>(k % meter.numerator + 1);
        if (beat == 1)
          ++bar;
        if (barsBeats.size() >= kMaxBeats)
          FailMidi(kit::format("the song has more than %zu beats", kMaxBeats));
        barsBeats.push_back(TL::BarsBeats(static_cast<std::uint32_t>(tick), std::to_string(bar), beat));
        m_beats.push_back(Beat{static_cast<std::uint32_t>(tick), bar});
        if (beat == 1)
          m_downbeatIndex.push_back(m_beats.size() - 1);
      }
    }
  }

  void MakePages(TL::Timeline& timeline) const {
    const auto& pages = m_description.pages;
    if (pages.size() > m_downbeatIndex.size()) {
      FailDescription(m_description.where + ".pages",
                      kit::format("lists %zu bars; the MIDI file has %zu", pages.size(), m_downbeatIndex.size()));
    }
    auto& sequence = timeline.GetPageNums();
    for (std::size_t bar = 0; bar < pages.size(); ++bar) {
      if (!sequence.empty() && sequence.back().page == pages[bar])
        continue;
      sequence.push_back(TL::PageNum(m_beats[m_downbeatIndex[bar]].tick, pages[bar]));
    }
  }

  void MakeTracks(qarn_midi::SongData& song) const {
    for (const auto& [id, name] : m_description.trackNames) {
      if (m_voice.count(id) == 0)
        FailDescription(m_description.where + ".trackNames",
                        kit::format("names track %u, which the MIDI file does not have", unsigned{id}));
    }
    for (const auto& [id, list] : m_voice) {
      const auto channel = static_cast<std::uint8_t>(id & 0x0F);
      // The program the channel plays at its first note: the last program change at or
      // before it, whichever file track sends it; a channel whose first program comes
      // later (or that plays no note) takes its first.
      std::optional<std::uint32_t> firstNote;
      for (const auto& timed : list) {
        if (timed.event->IsNoteOn()) {
          firstNote = timed.tick;
          break;
        }
      }
      std::uint8_t program = 0;
      std::optional<std::uint32_t> programTick;  // of the first program change
      std::uint8_t low = 127;
      std::uint8_t high = 0;
      std::vector<qarn_midi::VoiceEvent> events;
      events.reserve(list.size());
      for (const auto& timed : list) {
        const MidiEvent& event = *timed.event;
        const std::uint8_t data1 = event.data.empty() ? 0 : event.data[0];
        const std::uint8_t data2 = event.data.size() < 2 ? 0 : event.data[1];
        events.emplace_back(timed.tick, event.status, data1, data2);
        if (event.IsProgramChange()) {
          if (!programTick)
            programTick = timed.tick;
          if (timed.tick <= std::max(firstNote.value_or(*programTick), *programTick))
            program = data1;
        }
        if (event.IsNoteOn()) {
          low = std::min(low, data1);
          high = std::max(high, data1);
        }
      }
      qarn_midi::VoiceTrack track(id, TrackName(id), program, channel);
      if (low <= high)
        track.SetNoteRange(low, high);
      track.GetEvents() = std::move(events);
      song.AddTrack(std::move(track));
    }
  }

  // The tick of a bar and beat; the beat after the last one (bar N+1, beat 1) is the
  // song's end, so ranges can reach it.
  std::uint32_t TickOf(const BarBeat& place, const std::string& where, const char* field) const {
    if (place.bar == m_downbeatIndex.size() + 1 && place.beat == 1)
      return m_lastTick;
    if (place.bar < 1 || place.bar > m_downbeatIndex.size()) {
      FailDescription(
          where, kit::format("%s: bar %u lies outside the song's %zu bars", field, place.bar, m_downbeatIndex.size()));
    }
    const std::size_t first = m_downbeatIndex[place.bar - 1];
    const std::size_t index = first + place.beat - 1;
    if (index >= m_beats.size() || m_beats[index].bar != place.bar) {
      FailDescription(where, kit::format("%s: bar %u has no beat %u", field, place.bar, place.beat));
    }
    return m_beats[index].tick;
  }

  void MakeLog(CL::SongLog& log, const qarn_midi::SongData& song) const {
    std::map<EventDescription::Kind, int> counts;
    auto nextId = [&counts](EventDescription::Kind kind) {
      const char* prefix = kind == EventDescription::Kind::TempoScale ? "tempo" : EventKindName(kind);
      // "sfx.<n>" names the show's effect instances; a cue gets an id of its own kind.
      if (kind == EventDescription::Kind::Sfx)
        prefix = "effect";
      return kit::format("%s.%d", prefix, ++counts[kind]);
    };
    for (const auto& timed : m_markers) {
      log.AddEvent(CL::Marker(timed.tick, TextAsUtf8(timed.event->Text()), nextId(EventDescription::Kind::Marker)));
    }
    using Kind = EventDescription::Kind;
    for (const auto& event : m_description.events) {
      const std::uint32_t start = TickOf(event.start, event.where, IsPairedKind(event.kind) ? "start" : "at");
      std::uint32_t end = 0;
      if (IsPairedKind(event.kind)) {
        end = TickOf(event.end, event.where, "end");
        if (end <= start)
          FailDescription(event.where, "ends before it starts");
      }
      const std::string id = nextId(event.kind);
      switch (event.kind) {
        case Kind::Vamp:
          log.AddEvent(CL::Vamp(start, end, id, event.intValue));
          break;
        case Kind::Repeat:
          log.AddEvent(CL::Repeat(start, end, id, event.intValue));
          break;
        case Kind::Cut:
          log.AddEvent(CL::Cut(start, end, id, 0));
          break;
        case Kind::Fermata:
          log.AddEvent(CL::Fermata(start, end, id, event.intValue));
          break;
        case Kind::Caesura:
          log.AddEvent(CL::Caesura(start, id, event.intValue));
          break;
        case Kind::TempoScale:
          log.AddEvent(CL::TempoScale(start, end, id, event.factor));
          break;
        case Kind::Transpose:
          log.AddEvent(CL::Transpose(start, end, id, event.intValue));
          break;
        case Kind::Click: {
          CL::ChangeLogSequence<CL::Click> click;
          click.push_back(CL::Click(start, end, id, event.intValue));
          const std::string reason = song.GetTimeline().FindUnplayableReason(song.GetTicksPerQuarterNote(), click);
          if (!reason.empty()) {
            FailDescription(event.where,
                            kit::format("makes song %s unplayable: %s", m_description.number.c_str(), reason.c_str()));
          }
          log.AddEvent(click.front());
          break;
        }
        case Kind::Marker:
          log.AddEvent(CL::Marker(start, event.text, id));
          break;
        case Kind::Sfx:
          log.AddEvent(CL::Sfx(start, id, EffectProperties(event.effect)));
          break;
        case Kind::Ambient:
          log.AddEvent(CL::SfxAmbient(start, end, id, EffectProperties(event.effect)));
          break;
        case Kind::Osc:
          log.AddEvent(CL::Osc(start, id, CL::OscProperties(event.text, event.network)));
          break;
      }
    }
  }

  const MidiFile& m_file;
  const SongDescription& m_description;
  const std::string& m_source;
  std::uint32_t m_lastTick = 0;
  struct FileTrack {
    std::uint32_t endTick;  // its end of track, or its last event when later
    bool holdsNotes = false;
    std::string name;  // its first track name, trimmed
  };
  std::vector<FileTrack> m_fileTracks;
  // File tracks that end after the song, by index, with the bar they end in.
  std::vector<std::pair<std::size_t, std::uint64_t>> m_unfollowed;
  // The last tick at which a note sounds.
  std::uint32_t m_lastSoundingTick = 0;
  std::map<std::uint16_t, std::vector<Timed>> m_voice;
  std::map<std::uint16_t, std::vector<std::string>> m_names;  // the names of the file tracks on a channel alone
  std::map<std::uint16_t, std::vector<std::size_t>> m_fedBy;   // the file tracks on each channel, by index
  std::vector<Timed> m_tempos, m_meters, m_keys, m_markers;
  struct Beat {
    std::uint32_t tick;
    std::uint32_t bar;
  };
  std::vector<Beat> m_beats;
  // Index into m_beats of each bar's downbeat.
  std::vector<std::size_t> m_downbeatIndex;
};

}  // namespace

CL::SfxProperties EffectProperties(const EffectDescription& effect) {
  CL::SfxProperties properties(effect.name, effect.outputPath, effect.effectId, effect.effectIndex,
                               static_cast<float>(effect.volume), static_cast<float>(effect.pan),
                               static_cast<float>(effect.reverb));
  properties.setRepeats(effect.loop ? -1 : 0);
  properties.setFadeIn(effect.fadeInMs);
  properties.setFadeOut(effect.fadeOutMs);
  return properties;
}

std::string TextAsUtf8(const std::string& text) {
  if (IsUtf8(text))
    return text;
  std::string converted;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted += c;
    } else {
      converted += static_cast<char>(0xC0 | (byte >> 6));
      converted += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return converted;
}

BuiltSong BuildSong(const midifile::MidiFile& file, const SongDescription& description,
                    const std::string& descriptionSource) {
  return SongMaker(file, description, descriptionSource).Make();
}

}  // namespace qarn::showbuild
