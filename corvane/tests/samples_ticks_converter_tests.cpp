// The tick and frame conversions over small tempo maps, the history of anchors
// that gives the audible tick, and the audio show's how-to-play end.

#include <gtest/gtest.h>

#include "core/change_log.h"
#include "core/testing/builders.h"
#include "corvane/how_to_play_corvane.h"
#include "corvane/samples_ticks_converter.h"
#include "kit/cout_buffer.h"
#include "midi/user_controls.h"
#include "testing/log_capture.h"

namespace {

// 480 ticks per quarter; tempos as (tick, microseconds per quarter).
qarn_midi::SongData SongWithTempos(std::vector<std::pair<uint32_t, uint32_t>> tempos) {
  qarn_midi::SongData song = qarn::core::test::BuildSong();
  TL::TimelineSequence<TL::Tempo> sequence;
  for (auto [tick, us] : tempos)
    sequence.push_back(TL::Tempo(tick, us));
  song.GetTimeline().SetTempos(sequence);
  return song;
}

TEST(SamplesAndTicks, SingleTempoConvertsBothWays) {
  // 240000 us per quarter at 480 ticks: 0.0005 s per tick.
  SamplesTicksConverter converter;
  converter.SetData(SongWithTempos({{0, 240000}}), 0);
  EXPECT_EQ(converter.TicksToSamples(960), 21168);
  uint32_t remainder = 99;
  EXPECT_EQ(converter.SamplesToTicksInteger(21168, &remainder), 960u);
  EXPECT_EQ(remainder, 0u);
  EXPECT_EQ(converter.SamplesToTicksInteger(21167, &remainder), 959u);
  EXPECT_GT(remainder, 0u);
  // Every tick's first frame maps back to that tick exactly.
  for (uint32_t tick = 0; tick < 2000; ++tick)
    ASSERT_EQ(converter.SamplesToTicksInteger(converter.TicksToSamples(tick)), tick);

  int32_t signedRemainder = 0;
  EXPECT_EQ(converter.SamplesToTicksRounded(21167, &signedRemainder), 960u);
  EXPECT_GT(signedRemainder, 0);
  EXPECT_EQ(converter.SamplesToTicksRounded(21169, &signedRemainder), 960u);
  EXPECT_LT(signedRemainder, 0);
  EXPECT_DOUBLE_EQ(converter.GetSamplesPerTick(0), 22.05);
}

TEST(SamplesAndTicks, TempoChangesAndAudioStart) {
  // Half the seconds per tick from tick 960 on; audio begins at tick 480.
  SamplesTicksConverter converter;
  converter.SetData(SongWithTempos({{0, 480000}, {960, 240000}}), 480);
  EXPECT_EQ(converter.GetAudioStart(), 480u);
  EXPECT_EQ(converter.TicksToSamples(100), 0);  // before the audio
  EXPECT_EQ(converter.TicksToSamples(480), 0);
  EXPECT_EQ(converter.TicksToSamples(960), 21168);           // 480 ticks at 0.001 s
  EXPECT_EQ(converter.TicksToSamples(1920), 21168 + 21168);  // 960 ticks at 0.0005 s
  // 22.05 frames per tick there: tick 961 begins at 21168 + 22 (rounded).
  EXPECT_EQ(converter.SamplesToTicksInteger(21168 + 21), 960u);
  EXPECT_EQ(converter.SamplesToTicksInteger(21168 + 22), 961u);

  // The same rate does not move anything; another rate moves every later entry.
  converter.SetSampleRate(44100.0);
  EXPECT_EQ(converter.TicksToSamples(960), 21168);
  converter.SetSampleRate(48000.0);
  EXPECT_EQ(converter.TicksToSamples(960), 23040);
  EXPECT_EQ(converter.TicksToSamples(1920), 23040 + 23040);
}

TEST(SamplesAndTicks, Errors) {
  SamplesTicksConverter converter;
  EXPECT_THROW(converter.SetData(SongWithTempos({{10, 500000}}), 0), std::logic_error);
  converter.SetData(SongWithTempos({{0, 500000}}), 0);
  EXPECT_THROW(converter.SamplesToTicksInteger(-1), std::logic_error);
  EXPECT_THROW(converter.SamplesToTicksRounded(-5), std::logic_error);
  EXPECT_THROW(converter.GetSamplesPerTick(-5), std::logic_error);
}

TEST(SamplesAndTicks, AudibleTickFollowsTheAnchors) {
  SamplesTicksConverter converter;
  converter.SetData(SongWithTempos({{0, 240000}}), 0);  // 22.05 frames per tick
  {
    qarn::test::LogCapture log;
    EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(1000), 0u);
    EXPECT_TRUE(log.Contains("[Warning] SamplesTicksConverter::tickIndexByElapsedSampleCount_ is empty. Returning 0."));
  }
  converter.SetElapsedSampleCountAtAudioStart(0);
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(2205), 100u);
  // A jump back to tick 0 after 4410 frames (a vamp): the position restarts there.
  converter.RegisterElapsedSampleCount(4410, 0);
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(4410 + 2205), 100u);
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(4409), 200u);
  converter.RegisterElapsedSampleCount(8820, 2000);
  // Recovery at 5000 keeps the anchors before it and drops the later one.
  converter.ResetForRecovery(300, 5000);
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(4410 + 22), 1u);
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(9000), 300u + 181u);  // 4000 / 22.05
  {
    qarn::test::LogCapture log;
    {
      kit::CoutBuffer out;
      converter.PrintLast20(out);
    }
    EXPECT_TRUE(log.Contains("    4410, 0"));
    EXPECT_TRUE(log.Contains("    5000, 300"));
    EXPECT_FALSE(log.Contains("    8820, 2000"));
  }
  converter.ResetElapsedSampleCounts();
  qarn::test::LogCapture log;
  EXPECT_EQ(converter.GetTickIndexFromElapsedSampleCount(9000), 0u);
}

TEST(SamplesAndTicks, HowToPlayEndsWithTheAudio) {
  UserControls controls;
  qarn_midi::SongData song = qarn::core::test::BuildSong();  // last tick 15360
  CL::SongLog log("1", "Overture");
  HowToPlayCorvane cursor(controls);
  song.GetTimeline().SetSongAudioRange(0, 7680);
  cursor.SetData(log, song.GetTimeline(), 480);
  EXPECT_EQ(cursor.GetLastTickIndex(), 7680u);
  HowToPlayCorvane copy(cursor);
  EXPECT_EQ(copy.GetLastTickIndex(), 7680u);
  // No audio end given: the song's own end, as the show control uses.
  song.GetTimeline().SetSongAudioRange(0, 0);
  cursor.SetData(log, song.GetTimeline(), 480);
  EXPECT_EQ(cursor.GetLastTickIndex(), 15360u);
}

}  // namespace
