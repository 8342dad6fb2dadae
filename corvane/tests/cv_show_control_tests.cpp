// The audio show control driven read by read, as the output chain drives it, without
// an output: reads end at tick boundaries and fire the cues of the window just read.

#include <gtest/gtest.h>

#include "core/active_change_log.h"
#include "core/testing/builders.h"
#include "corvane/cv_show_control.h"
#include "player_core/gui_update.h"
#include "player_core/tests/player_fixture.h"

namespace {

using qarn::player_test::RecordingOscCallback;
using qarn_audio::SampleCountBase;

// One song of 2 bars of 4/4 at 120 (by default 960 ticks a second, 45.9375 frames a
// tick at 44100 Hz).
struct Harness {
  explicit Harness(const std::function<void(CL::SongLog&)>& edit, uint16_t ticksPerQuarter = 480,
                   double sampleRate = 44100.0) {
    qarn::core::test::SongSpec shape;
    shape.bars = 2;
    shape.ticksPerQuarter = ticksPerQuarter;
    show = qarn::core::test::BuildShow(1, shape);
    converter.SetSampleRate(sampleRate);
    CL::ChangeLog log = qarn::core::test::BuildChangeLog(show, false);
    edit(log.GetSongLog("1"));
    SetActiveChangeLog(std::make_shared<CL::ChangeLog>(log));
    player = std::make_unique<qarn::player_test::TestPlayer>(show);
    gui::SetGuiUpdate(std::make_unique<gui::GuiUpdate>(*player, [](unsigned* tick) {
      *tick = 0;
      return true;
    }));
    control = std::make_unique<CVShowControl>(
        number, show, converter, controls, [] { return false; }, false);
    number.Set("1");
    control->LoadSong();
    control->FullReset();
    control->SetOscCallback(cues);
  }
  ~Harness() {
    control.reset();
    gui::SetGuiUpdate(nullptr);
    player.reset();
    SetActiveChangeLog(nullptr);
  }
  // One read of `frames` as the engine makes it; returns the frames granted.
  long long Read(long long frames) {
    const SampleCountBase granted = control->GetNextReadSampleCount(SampleCountBase(frames));
    control->AddToSampleIndex(granted.GetUnscaled());
    return granted.GetUnscaled();
  }

  qarn_midi::ShowData show;
  std::unique_ptr<qarn::player_test::TestPlayer> player;
  ActiveSongNumber number;
  UserControls controls;
  SamplesTicksConverter converter;
  std::unique_ptr<CVShowControl> control;
  std::shared_ptr<RecordingOscCallback> cues = std::make_shared<RecordingOscCallback>();
};

CL::Osc Cue(uint32_t tick, const std::string& id) { return CL::Osc(tick, id, CL::OscProperties("/go", "net.1")); }

TEST(AudioShowControl, EveryCueOfAReadWindowFiresOnceWithItsDelay) {
  // Reads of 100 ticks: windows [0, 100), [100, 200), ...
  Harness h([](CL::SongLog& s) {
    s.GetOscs().push_back(Cue(0, "first"));
    s.GetOscs().push_back(Cue(99, "last"));
    s.GetOscs().push_back(Cue(100, "next"));
    s.GetOscs().push_back(Cue(150, "middle"));
    s.GetOscs().push_back(Cue(3839, "end"));
  });
  long long total = 0;
  for (int i = 0; i < 60; ++i)
    total += h.Read(h.converter.TicksToSamples(100));
  EXPECT_EQ(total, h.converter.TicksToSamples(3840));  // clipped at the end
  EXPECT_EQ(h.cues->Ids(), (std::vector<std::string>{"first", "last", "next", "middle", "end"}));
  for (const auto& [id, delay] : h.cues->Cues())
    EXPECT_EQ(delay, 200u) << id;
}

TEST(AudioShowControl, ReadsEndAtActionPoints) {
  Harness h([](CL::SongLog& s) {
    s.GetCaesuras().push_back(CL::Caesura(1000, "z", 0));
    s.GetCuts().push_back(CL::Cut(2000, 2960, "c", 0));
  });
  const long long tick = h.converter.TicksToSamples(1);
  // A read inside one tick moves no tick.
  EXPECT_EQ(h.Read(10), 10);
  EXPECT_EQ(h.control->GetTickIndex(), 0u);
  // Reads stop at the caesura's countdown beats and at the caesura's first frame, then are refused.
  h.Read(tick - 10);
  int reads = 0;
  while (h.Read(h.converter.TicksToSamples(2000)) > 0 && reads < 20)
    ++reads;
  EXPECT_GT(reads, 1);
  EXPECT_EQ(h.control->GetSampleIndex(), h.converter.TicksToSamples(1000));
  EXPECT_TRUE(h.control->HasPendingCaesura());
  EXPECT_EQ(h.control->GetNextCaesuraSampleIndex(h.converter.TicksToSamples(1000)), h.converter.TicksToSamples(1000));
  // Stopped and resumed: the cut is jumped within a read, which goes on from its end.
  h.control->OnCaesuraStop();
  long long read = 0;
  while (h.control->GetTickIndex() < 2000 && read < h.converter.TicksToSamples(3840))
    read += h.Read(h.converter.TicksToSamples(100));
  EXPECT_EQ(h.control->GetTickIndex(), 2000u);
  // A read that ends inside tick 2000 is granted whole: the index lies in that tick.
  EXPECT_EQ(h.converter.SamplesToTicksInteger(h.control->GetSampleIndex()), 2000u);
  EXPECT_TRUE(h.control->GetJumpIsNext());
  EXPECT_EQ(h.control->GetJumpTargetSampleIndex(), h.converter.TicksToSamples(2960));
  EXPECT_GT(h.Read(h.converter.TicksToSamples(100)), 0);
  EXPECT_GE(h.control->GetTickIndex(), 2960u);
  EXPECT_EQ(h.converter.SamplesToTicksInteger(h.control->GetLastJumpSampleIndex()), 2000u);
}

// The song's end at a resolution and a sample rate; reads of an odd frame count, so
// that reads end inside ticks and the song's end clips them.
struct Resolution {
  uint16_t ticksPerQuarter;
  double sampleRate;
  long long readFrames;
};

void PrintTo(const Resolution& r, std::ostream* out) {
  *out << r.ticksPerQuarter << " ticks a quarter at " << r.sampleRate << " Hz, reads of " << r.readFrames;
}

class AudioShowControlAtTheEnd : public ::testing::TestWithParam<Resolution> {
 protected:
  uint32_t End() const { return 8u * GetParam().ticksPerQuarter; }  // 2 bars of 4/4
  uint32_t LastBar() const { return End() - 4u * GetParam().ticksPerQuarter; }
  std::unique_ptr<Harness> Make(const std::function<void(CL::SongLog&, uint32_t end, uint32_t lastBar)>& edit) {
    const uint32_t end = End();
    const uint32_t lastBar = LastBar();
    return std::make_unique<Harness>([&](CL::SongLog& s) { edit(s, end, lastBar); }, GetParam().ticksPerQuarter,
                                     GetParam().sampleRate);
  }
  // Reads until the song ends (a read granted nothing) or `limit` frames were read.
  static long long ReadToTheEnd(Harness& h, long long readFrames, long long limit) {
    long long total = 0;
    while (total < limit) {
      const long long granted = h.Read(readFrames);
      if (granted == 0)
        break;
      total += granted;
    }
    return total;
  }
};

TEST_P(AudioShowControlAtTheEnd, ALoopToTheSongsEndTurnsThere) {
  struct Case {
    const char* name;
    bool wholeSong;  // else the last bar
    bool vamp;       // else a repeat
    int count;       // passes in all
  };
  for (const Case& c :
       {Case{"repeat of the whole song", true, false, 2}, Case{"repeat of the last bar", false, false, 2},
        Case{"vamp of 3 over the last bar", false, true, 3}}) {
    SCOPED_TRACE(c.name);
    auto h = Make([&](CL::SongLog& s, uint32_t end, uint32_t lastBar) {
      const uint32_t start = c.wholeSong ? 0 : lastBar;
      if (c.vamp)
        s.GetVamps().push_back(CL::Vamp(start, end, "v", c.count));
      else
        s.GetRepeats().push_back(CL::Repeat(start, end, "r", c.count));
    });
    const long long song = h->converter.TicksToSamples(End());
    const long long pass = song - h->converter.TicksToSamples(c.wholeSong ? 0 : LastBar());
    const long long total = ReadToTheEnd(*h, GetParam().readFrames, 10 * song);
    EXPECT_EQ(total, song + (c.count - 1) * pass);
    EXPECT_EQ(h->control->GetTickIndex(), End());
    EXPECT_EQ(h->Read(GetParam().readFrames), 0);  // ended: nothing more is granted
  }
}

TEST_P(AudioShowControlAtTheEnd, AnEndlessVampOverTheLastBarWaitsForGoOn) {
  auto h = Make(
      [](CL::SongLog& s, uint32_t end, uint32_t lastBar) { s.GetVamps().push_back(CL::Vamp(lastBar, end, "v", 0)); });
  const long long song = h->converter.TicksToSamples(End());
  const long long before = h->converter.TicksToSamples(LastBar());
  const long long pass = song - before;
  // Three times the song's length, and it still loops.
  long long total = ReadToTheEnd(*h, GetParam().readFrames, 3 * song);
  ASSERT_GE(total, 3 * song);
  EXPECT_GE(h->control->GetTickIndex(), LastBar());
  h->control->FlowControlExit();
  total += ReadToTheEnd(*h, GetParam().readFrames, 10 * song);
  // The pass under way is played to its end, and the song ends there.
  EXPECT_EQ((total - before) % pass, 0) << total;
  EXPECT_LT(total, 3 * song + pass + GetParam().readFrames);
  EXPECT_EQ(h->control->GetTickIndex(), End());
  EXPECT_EQ(h->Read(GetParam().readFrames), 0);
}

// A skip over the last bar holds to the song's end: read without going on, the song
// plays whole and ends there; going on in the middle of the bar jumps to the end, which
// ends the song at once.
TEST_P(AudioShowControlAtTheEnd, ASkipOverTheLastBarHoldsToTheEndAndGoingOnEndsTheSongThere) {
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "going on in the last bar" : "without going on");
    auto h = Make([](CL::SongLog& s, uint32_t end, uint32_t lastBar) {
      s.GetFermatas().push_back(CL::Fermata(lastBar, end, "k", 0));
    });
    const long long song = h->converter.TicksToSamples(End());
    const long long middle = h->converter.TicksToSamples(LastBar() + 2u * GetParam().ticksPerQuarter);
    long long total = ReadToTheEnd(*h, GetParam().readFrames, goOn ? middle : 10 * song);
    if (goOn) {
      ASSERT_GE(total, middle);
      ASSERT_LT(total, song);
      EXPECT_TRUE(h->control->GetLoopEventsCopy().GetHasVampOrFermata()) << "the skip holds";
      h->control->FlowControlExit();
      total += ReadToTheEnd(*h, GetParam().readFrames, 10 * song);
      EXPECT_LT(total, middle + GetParam().readFrames);
    } else {
      EXPECT_EQ(total, song);
    }
    EXPECT_EQ(h->control->GetTickIndex(), End());
    EXPECT_FALSE(h->control->HasPendingCaesura());
    EXPECT_EQ(h->Read(GetParam().readFrames), 0);
  }
}

// A caesura on the song's end holds the song there: reads are refused with the caesura
// pending at the end; once it is released the song ends.
TEST_P(AudioShowControlAtTheEnd, ACaesuraOnTheSongsEndHoldsThereThenTheSongEnds) {
  auto h = Make([](CL::SongLog& s, uint32_t end, uint32_t) { s.GetCaesuras().push_back(CL::Caesura(end, "z", 0)); });
  const long long song = h->converter.TicksToSamples(End());
  EXPECT_EQ(ReadToTheEnd(*h, GetParam().readFrames, 10 * song), song);
  EXPECT_EQ(h->control->GetTickIndex(), End());
  ASSERT_TRUE(h->control->HasPendingCaesura());
  EXPECT_EQ(h->control->GetCaesuraTickIndex(), End());
  EXPECT_EQ(h->Read(GetParam().readFrames), 0);
  EXPECT_TRUE(h->control->HasPendingCaesura()) << "held until released";
  h->control->OnCaesuraStop();
  EXPECT_EQ(h->Read(GetParam().readFrames), 0);
  EXPECT_FALSE(h->control->HasPendingCaesura());
  EXPECT_EQ(h->control->GetTickIndex(), End());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, AudioShowControlAtTheEnd,
                         ::testing::Values(Resolution{480, 44100.0, 1001}, Resolution{96, 48000.0, 777},
                                           Resolution{960, 22050.0, 4099}),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                           return std::to_string(info.param.ticksPerQuarter) + "tpq_" +
                                  std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz";
                         });

}  // namespace
