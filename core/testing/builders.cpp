/*
 * Fills shows and change logs in memory from a SongSpec and fixed values, with no file or clock
 * read. BuildShow makes each song through BuildSong, and BuildChangeLog walks a finished show, so
 * its song logs carry the numbers and names of that show's songs. Events are appended in tick
 * order here, since the builders append with push_back or emplace_back and never sort.
 */
#include "core/testing/builders.h"

namespace qarn::core::test {

// beatUnit divides both the tick and the clock calculation, so it must not be zero. A 6/8 song at
// 480 ticks per quarter gets 480 × 4 / 8 = 240 ticks per beat.
qarn_midi::SongData BuildSong(const SongSpec& shape) {
  qarn_midi::SongData song(shape.number, shape.name, shape.ticksPerQuarter);
  song.SetSongStartTickIndex(shape.startTick);
  // Ticks per beat.
  const uint32_t q = shape.ticksPerQuarter * 4u / static_cast<uint32_t>(shape.beatUnit);
  const uint32_t beats = static_cast<uint32_t>(shape.bars * shape.beatsPerBar);

  TL::Timeline timeline;
  // The default shape gives 8 × 4 = 32 beats of 480 ticks, so the song ends at tick 15,360.
  timeline.SetLastTickIndex(beats * q);
  timeline.SetSongAudioRange(0, beats * q);
  timeline.GetTempos().push_back(TL::Tempo::FromBpm(0, shape.bpm));
  // 96 / beatUnit is the length of one beat in MIDI clocks, at 24 to the quarter note: 24 for a
  // quarter beat, 12 for an eighth.
  timeline.GetMeters().push_back(TL::Meter(0, static_cast<uint8_t>(shape.beatsPerBar), static_cast<uint8_t>(shape.beatUnit),
                                            static_cast<uint8_t>(96 / shape.beatUnit), 8));
  timeline.GetKeys().push_back(TL::Key(0, static_cast<int16_t>(shape.sharpsFlats), 0));
  auto& barsBeats = timeline.GetBarsBeats();
  barsBeats.reserve(beats);
  for (int bar = 1; bar <= shape.bars; ++bar) {
    for (int beat = 1; beat <= shape.beatsPerBar; ++beat) {
      // Bar 3, beat 2 in 4/4 at 480 is beat index 2 × 4 + 2 − 1 = 9, at tick 4,320.
      const uint32_t tick = static_cast<uint32_t>((bar - 1) * shape.beatsPerBar + beat - 1) * q;
      barsBeats.push_back(TL::BarsBeats(tick, std::to_string(bar), beat));
    }
    // With 4 bars per page, bars 1 and 5 open pages 1 and 2. The first test also keeps a zero
    // barsPerPage, which means no pages, out of the modulo.
    if (shape.barsPerPage > 0 && (bar - 1) % shape.barsPerPage == 0) {
      timeline.GetPageNums().push_back(TL::PageNum(static_cast<uint32_t>((bar - 1) * shape.beatsPerBar) * q,
                                                   static_cast<uint32_t>((bar - 1) / shape.barsPerPage + 1)));
    }
  }
  song.SetTimeline(std::move(timeline));

  for (int i = 0; i < shape.tracks; ++i) {
    const auto channel = static_cast<uint8_t>(i % 16);
    qarn_midi::VoiceTrack track(static_cast<uint16_t>(i), "Track " + std::to_string(i + 1),
                                static_cast<uint8_t>(i % 128), channel);
    track.SetNoteRange(36, 96);
    auto& events = track.GetEvents();
    events.reserve(beats * 2 + 1);
    // The program change comes before the first note-on, which has the same tick 0, so the note
    // sounds with the right program.
    events.emplace_back(0, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128), 0);
    for (uint32_t beat = 0; beat < beats; ++beat) {
      // Notes climb by semitones from 48 to 71 and wrap after 24 beats, inside the range set
      // above. Each track starts one step higher than the one before.
      const auto note = static_cast<uint8_t>(48 + (beat + static_cast<uint32_t>(i)) % 24);
      events.emplace_back(beat * q, static_cast<uint8_t>(0x90 | channel), note, 100);
      // The note ends half a beat after it starts, before the next note-on, which keeps the track
      // in tick order.
      events.emplace_back(beat * q + q / 2, static_cast<uint8_t>(0x80 | channel), note, 0);
    }
    song.AddTrack(std::move(track));
  }
  return song;
}

// The shape is taken by value because its number and name are overwritten for each song. A count
// below 1 gives an empty show.
qarn_midi::ShowData BuildShow(int songCount, SongSpec shape) {
  qarn_midi::ShowData show;
  for (int i = 1; i <= songCount; ++i) {
    shape.number = std::to_string(i);
    shape.name = "Song " + std::to_string(i);
    show.AddSong(BuildSong(shape));
  }
  return show;
}

CL::SongLog BuildSongLogWithEveryKind(const std::string& songNumber, const std::string& songName) {
  CL::SongLog log(songNumber, songName);
  log.GetVamps().push_back(CL::Vamp(1920, 3840, "vamp.1", 0));
  log.GetRepeats().push_back(CL::Repeat(3840, 5760, "repeat.1", 2));
  log.GetCuts().push_back(CL::Cut(5760, 7680, "cut.1", 0));
  log.GetFermatas().push_back(CL::Fermata(480, 960, "fermata.1", 1));
  CL::Caesura caesura(2400, "caesura.1", 0);
  caesura.SetVersionTarget(1);
  log.GetCaesuras().push_back(caesura);
  log.GetClicks().push_back(CL::Click(0, 1920, "click.1", 4));
  log.GetTempoScales().push_back(CL::TempoScale(960, 2880, "tempo.1", 1.05));
  log.GetTranspositions().push_back(CL::Transpose(1920, 3840, "transpose.1", -2));
  log.GetMarkers().push_back(CL::Marker(0, "Intro", "marker.1"));
  log.GetMarkers().push_back(CL::Marker(3840, "Verse", "marker.2"));
  log.GetOscs().push_back(CL::Osc(1440, "osc.1", CL::OscProperties("/qarn/volume -6", "net.1")));
  CL::SfxProperties thunder("Thunder", "path.1", "thunder", 3, 0.8f, 0.5f, 0.1f);
  thunder.setRepeats(1);
  thunder.setFadeIn(250);
  thunder.setFadeOut(500);
  log.GetSfxs().push_back(CL::Sfx(2880, "sfx.1", thunder));
  CL::SfxProperties rain("Rain", "path.2", "rain", 1, 0.5f, 0.25f, 0.0f);
  rain.setRepeats(-1);
  log.GetSfxAmbients().push_back(CL::SfxAmbient(960, 6720, "sfx.2", rain));
  // This differs from the default state, so a copy that loses the state byte compares unequal.
  log.SetState(CL::SongLog::state_attacca);
  return log;
}

CL::ChangeLog BuildChangeLog(const qarn_midi::ShowData& show, bool everyKind) {
  CL::ChangeLog log;
  log.SetVersion(cmn::QARNVersion(1, 2));
  // A fixed time keeps two logs built from the same show alike.
  log.SetUpdateTime(1700000000);
  log.SetCustomerName("Riverside Players");
  log.SetShowName("The Lighthouse");
  for (const auto& [number, song] : show.GetSongs()) {
    log.SetSongLog(everyKind ? BuildSongLogWithEveryKind(number, song->GetSongName())
                             : CL::SongLog(number, song->GetSongName()));
  }
  // The Osc event of the every-kind song log carries the id net.1 listed here.
  log.SetNetworks({CL::NetworkPath("Lights", "net.1", "192.168.1.20", 53000, 0),
                   CL::NetworkPath("Sound desk", "net.2", "192.168.1.21", 53001, 1)});
  log.SetOutputPath(CL::OutputPath("3f2a1c4e-0000-4000-8000-000000000001", "Stage left", "dev-1", "Speakers"));
  log.SetOutputPath(CL::OutputPath("3f2a1c4e-0000-4000-8000-000000000002", "Lobby", "", ""));
  CL::SfxProperties door("Door", "", "door", 0, 1.0f, 0.5f, 0.0f);
  log.AddSoundEffect(CL::Sfx(0, "sfx.1", door));
  CL::SfxProperties bell("Bell", "", "bell", 2, 0.7f, 0.4f, 0.2f);
  bell.setRepeats(3);
  log.AddSoundEffect(CL::Sfx(0, "sfx.2", bell));
  return log;
}

}  // namespace qarn::core::test
