/*
 * Pins how a loop list orders, refuses, cancels and removes events. Inserts go through one
 * ordering, so the front is the active loop that ends soonest. Canceling hides an event from the
 * size, front and vamp queries but leaves it in GetEvents() until a removal call takes it, so the
 * tests compare both views.
 */
#include "player_core/loop_event_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/codes.h"

namespace {

// Copies the stored events, canceled ones included, into a vector so that gtest can compare
// contents and order at once.
std::vector<LoopEvent> Nodes(const LoopEventList& list) { return {list.GetEvents().begin(), list.GetEvents().end()}; }

TEST(LoopEventListTest, TheLoopThatEndsNextComesFirstInnerLoopsBeforeOuter) {
  struct Case {
    const char* name;
    LoopEvent first, second;
    LoopEvent expectedFront;
  };
  const LoopEvent vamp(100, 200, 0, codes::VAMP);
  // Vamp goes in second in each case and must still come out in front, so insertion order cannot
  // decide. With both ends at 200, start 100 beats start 0.
  const std::vector<Case> cases = {
      {"same end: larger start first", LoopEvent(0, 200, 2, codes::REPEAT), vamp, vamp},
      {"smaller end first", LoopEvent(0, 300, 2, codes::REPEAT), vamp, vamp},
      {"same range: code order", LoopEvent(100, 200, 0, codes::FERMATA), vamp, vamp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopEventList list;
    EXPECT_TRUE(list.InsertLoopEvent(c.first));
    EXPECT_TRUE(list.InsertLoopEvent(c.second));
    EXPECT_EQ(list.GetFirstLoopEvent(), c.expectedFront);
    EXPECT_EQ(list.GetSize(), 2u);
  }
}

TEST(LoopEventListTest, AnEqualEventIsRefusedAndTheStoredCountKept) {
  LoopEventList list;
  LoopEvent vamp(100, 200, 0, codes::VAMP);
  vamp.count = 3;
  ASSERT_TRUE(list.InsertLoopEvent(vamp));
  // Differs from the stored event only in maxCount (5 against 0) and count, so neither is part of
  // equality; a refused insert must not reset the 3 passes already counted.
  LoopEvent again(100, 200, 5, codes::VAMP);
  EXPECT_FALSE(list.InsertLoopEvent(again));
  EXPECT_EQ(list.GetFirstLoopEvent().count, 3);
  EXPECT_EQ(list.GetFirstLoopEvent().maxCount, 0);
}

TEST(LoopEventListTest, CanceledEventsAreNotActiveButStayUntilCleanedUp) {
  LoopEventList list;
  list.InsertLoopEvent(LoopEvent(100, 200, 0, codes::VAMP));
  list.CancelVamp();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetSize(), 0u);
  EXPECT_EQ(list.GetEvents().size(), 1u);
  EXPECT_FALSE(list.GetHasVamp());
  EXPECT_THROW(list.GetFirstLoopEvent(), std::logic_error);
  EXPECT_THROW(list.GetFirstVampLoopEvent(), std::logic_error);

  list.InsertLoopEvent(LoopEvent(0, 400, 2, codes::REPEAT));
  // The canceled vamp ends at 200, so a limit of 199 just misses it. The start limit is strict:
  // 100 keeps the vamp, 99 drops it, and the active repeat survives.
  list.RemoveCanceledEventsEndingOnOrBefore(199);
  EXPECT_EQ(list.GetEvents().size(), 2u);
  list.RemoveCanceledEventsStartingAfter(100);
  EXPECT_EQ(list.GetEvents().size(), 2u);
  list.RemoveCanceledEventsStartingAfter(99);
  EXPECT_EQ(Nodes(list), std::vector<LoopEvent>{LoopEvent(0, 400, 2, codes::REPEAT)});
}

TEST(LoopEventListTest, RemovalsTakeTheRightEvents) {
  LoopEventList list;
  list.InsertLoopEvent(LoopEvent(100, 200, 0, codes::VAMP));
  list.InsertLoopEvent(LoopEvent(0, 300, 2, codes::REPEAT));
  list.InsertLoopEvent(LoopEvent(50, 500, 0, codes::FERMATA));

  // At 250 only the vamp ending at 200 is over; the repeat to 300 becomes the front, ahead of the
  // fermata to 500.
  list.RemoveInactiveEvents(250);
  EXPECT_EQ(list.GetFirstLoopEvent(), LoopEvent(0, 300, 2, codes::REPEAT));
  EXPECT_TRUE(list.GetHasVampOrFermata());
  list.RemoveFermata();
  EXPECT_FALSE(list.GetHasVampOrFermata());
  EXPECT_TRUE(list.GetHasRepeat());
  list.RemoveFirstLoopEvent();
  EXPECT_EQ(list.GetEvents().size(), 0u);

  list.InsertLoopEvent(LoopEvent(100, 200, 0, codes::VAMP));
  list.InsertLoopEvent(LoopEvent(150, 200, 0, codes::VAMP));
  list.CancelVamp();  // the inner one, [150, 200)
  list.RemoveVamp();  // drops the canceled one, then [100, 200)
  EXPECT_EQ(list.GetEvents().size(), 0u);
}

}  // namespace
