/*
 * Checks MidiBuffer's own bookkeeping through the in-memory buffer: the all-off requests that one
 * read uses up, the waits that pass a buffer between threads, and the program changes it
 * publishes.
 */
#include "midi/midi_buffer.h"

#include <future>

#include <gtest/gtest.h>

#include "core/notify/callback_dispatcher.h"
#include "midi/tests/memory_midi_buffer.h"
#include "testing/eventually.h"

namespace {

TEST(MidiBuffer, AllNotesOffIsIgnoredOnTheFirstBufferAndReportedOnce) {
  MemoryMidiBuffer buffer;
  buffer.SetIsFirstBuffer();
  buffer.SetShouldSendAllNotesOff();
  EXPECT_FALSE(buffer.GetShouldSendAllNotesOff());

  // The reset also drops the first-buffer mark, so the same request now holds.
  buffer.Reset();
  buffer.SetShouldSendAllNotesOff();
  buffer.SetShouldSendAllCCsOff();
  EXPECT_TRUE(buffer.GetShouldSendAllNotesOff());
  EXPECT_FALSE(buffer.GetShouldSendAllNotesOff());
  buffer.Reset();
  EXPECT_TRUE(buffer.GetShouldSendAllCCsOff()) << "survives a reset until read";
  EXPECT_FALSE(buffer.GetShouldSendAllCCsOff());
}

TEST(MidiBuffer, HandsOverBetweenFillerAndSender) {
  MemoryMidiBuffer buffer;
  buffer.SetIsLastBuffer(false);
  // The waiter may start before or after the flag is set; either order must end the wait.
  auto ready = std::async(std::launch::async, [&] { return buffer.WaitUntilReadyForOutput(); });
  buffer.SetIsLastBuffer(true);
  ASSERT_EQ(ready.wait_for(qarn::test::kDeadline), std::future_status::ready);
  EXPECT_TRUE(ready.get());

  auto needsData = std::async(std::launch::async, [&] { return buffer.WaitUntilNeedsData(); });
  buffer.SetHasData(false);
  ASSERT_EQ(needsData.wait_for(qarn::test::kDeadline), std::future_status::ready);
  // At 120 beats a minute a beat lasts 0.5 s, and 24 MIDI clocks a beat give 0.5 / 24 = 1/48 s.
  EXPECT_EQ(buffer.GetClockTimeSeconds(120.0), 1.0 / 48.0);
}

TEST(MidiBuffer, PublishesTheProgramsItCarriedUntilReset) {
  MemoryMidiBuffer buffer(2);
  std::vector<notify::ProgramIds> published;
  notify::callbackDispatcher.AddCallback(&published, notify::names::currentProgramIds,
                                         [&](const notify::ProgramIds& ids) { published.push_back(ids); });
  buffer.AddEventToBuffer(1, {0, 0xC3, 12, 0});
  buffer.SendProgramChanges();
  buffer.Reset();
  buffer.SendProgramChanges();
  // The callback refers to a local, so it must leave the global dispatcher before the test
  // returns.
  notify::callbackDispatcher.RemoveCallbacksForTarget(&published);
  ASSERT_EQ(published.size(), 1u);
  // Port 1 and channel 3 (from 0xC3) give the key 1 * 256 + 3 = 259.
  EXPECT_EQ(published[0], (notify::ProgramIds{{259, 12}}));
}

}  // namespace
