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

// One song of 2 bars of 4/4 at 120 (960 ticks a second, 45.9375 frames a tick).
struct Harness {
  explicit Harness(const std::function<void(CL::SongLog&)>& edit) {
    qarn::core::test::SongSpec shape;
    shape.bars = 2;
    show = qarn::core::test::BuildShow(1, shape);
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

}  // namespace
