/*
 * Exercises stream collections, which build a show's streams on a loading thread while callers ask
 * for songs by number. GatedCollection holds or breaks the building of a chosen song, so waiting
 * and failure can be tested without relying on timing. The other tests follow mutes, user programs
 * and volume trims from a collection or scaler to the events a stream enqueues. A stream keeps its
 * position between enqueues, so tests seek to 0 before replaying a song's opening.
 */
#include "midi/midi_stream_collection.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/builders.h"
#include "midi/midi_scaler.h"
#include "midi/midi_volume_scaler.h"
#include "midi/ostrel_midi_stream.h"
#include "midi/ostrel_midi_stream_collection.h"
#include "midi/tests/stream_fixture.h"
#include "midi/velora_midi_stream.h"
#include "midi/velora_midi_stream_collection.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Builds product streams, holding one song until the test opens the gate, and
// failing on another.
class GatedCollection : public MidiStreamCollection {
 public:
  GatedCollection(const qarn_midi::ShowData& show, std::string gated, std::string failing)
      : MidiStreamCollection(show), m_gated(std::move(gated)), m_failing(std::move(failing)) {
    // Started in the body, once all members are built, because the loader calls CreateMidiStream,
    // which uses them.
    StartLoadStreamsThread();
  }
  ~GatedCollection() override {
    // A loader waiting at the gate could not finish unless it is opened first, and it must stop
    // while the members and the override still exist.
    Open();
    StopLoadStreamsThread();
  }
  void Open() {
    {
      // Setting the flag under the mutex the waiter holds while testing it means the notification
      // cannot slip between its test and its sleep.
      std::scoped_lock lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }

 protected:
  MidiStream* CreateMidiStream(const qarn_midi::SongData& song) override {
    if (song.GetSongNumber() == m_gated) {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_open; });
    }
    if (song.GetSongNumber() == m_failing)
      throw std::runtime_error("song " + m_failing + " is broken");
    return new VeloraMidiStream(song);
  }

 private:
  const std::string m_gated, m_failing;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// The channels the stream plays in the first clocks of its song.
std::set<int> ChannelsPlayed(MidiStream& stream) {
  std::set<int> channels;
  for (const auto& event : Fill([&](MidiBuffer& b) { stream.EnqueueEvents(20, 0, b, false); })) {
    // The low nibble of a voice status is the channel, so 0x92 gives 2; the set drops repeats and
    // sorts, which lets tests list channels in ascending order.
    channels.insert(event.GetStatus() & 0x0F);
  }
  return channels;
}

qarn::core::test::SongSpec SmallSong() {
  qarn::core::test::SongSpec shape;
  shape.bars = 2;
  shape.tracks = 3;
  return shape;
}

TEST(MidiStreamCollection, WaitsForAStreamStillBeingBuilt) {
  const auto show = qarn::core::test::BuildShow(5, SmallSong());
  GatedCollection collection(show, "5", "");
  // GetStream blocks until song 5 is built, so it runs on another thread while this one opens the
  // gate.
  auto pending = std::async(std::launch::async, [&] { return &collection.GetStream("5"); });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  collection.Open();
  ASSERT_EQ(pending.wait_for(qarn::test::kDeadline), std::future_status::ready);
  MidiStream* stream = pending.get();
  EXPECT_EQ(stream->GetCurrentProgramChangesByTrackId(),
            (std::map<unsigned short, unsigned char>{{0, 0}, {1, 1}, {2, 2}}));
  // Polled, since the stream can be handed out before the loader marks the whole show as loaded.
  EXPECT_TRUE(qarn::test::Eventually([&] { return collection.IsLoaded(); }));
}

TEST(MidiStreamCollection, AFailedLoadWakesWaitersAndMissingStreamsThrow) {
  const auto show = qarn::core::test::BuildShow(3, SmallSong());
  qarn::test::LogCapture log;
  GatedCollection collection(show, "", "2");
  // Song 3 comes after the broken song 2 and is never built, so the failure itself has to end this
  // wait; the future carries the exception to this thread.
  auto missing = std::async(std::launch::async, [&] { collection.GetStream("3"); });
  ASSERT_EQ(missing.wait_for(qarn::test::kDeadline), std::future_status::ready) << "GetStream hangs";
  EXPECT_THROW(missing.get(), std::out_of_range);
  EXPECT_NO_THROW(collection.GetStream("1")) << "streams built before the failure remain";
  EXPECT_FALSE(collection.IsLoaded());
  EXPECT_TRUE(log.Contains("song 2 is broken"));
}

TEST(MidiStreamCollection, UnknownSongsAndForwardingWithoutAStreamThrow) {
  const auto show = qarn::core::test::BuildShow(2, SmallSong());
  VeloraMidiStreamCollection collection(show);
  // Track calls go to the current stream, and no song has been fetched yet.
  EXPECT_THROW(collection.MuteTrack(0), std::out_of_range);
  EXPECT_THROW(collection.GetStream("99"), std::out_of_range);
  // The failed lookup of song 99 has not made any stream current.
  EXPECT_THROW(collection.GetCurrentStream(), std::out_of_range);
}

TEST(MidiStreamCollection, EverySongStartsWithItsOwnProgramsAndNoMutes) {
  const auto show = qarn::core::test::BuildShow(2, SmallSong());
  VeloraMidiStreamCollection collection(show);
  MidiStream& stream = collection.GetStream("1");
  collection.MuteTrack(1);
  stream.SetUserProgramChange(0, 99);
  EXPECT_THAT(ChannelsPlayed(stream), ElementsAre(0, 2));

  // Fetching the song again, even the same one, clears the mute and the user program set above.
  MidiStream& again = collection.GetStream("1");
  again.Seek(0);
  EXPECT_THAT(ChannelsPlayed(again), ElementsAre(0, 1, 2));
  const auto events = Fill([&](MidiBuffer& b) {
    again.Seek(0);
    again.EnqueueEvents(20, 0, b, false);
  });
  EXPECT_THAT(Texts(events), Contains("C0 0 0")) << "the song's own program is sent again";
}

TEST(OstrelMidiStreamCollection, MutesSurviveSongChangesUntilUnmuteAll) {
  const auto show = qarn::core::test::BuildShow(2, SmallSong());
  OstrelMidiStreamCollection collection(show, {{1, {0, 2}}});
  collection.GetStream("1");
  collection.MuteGroup(1);
  EXPECT_EQ(collection.GetMutedTracks(), (std::set<unsigned short>{0, 2}));
  // Tracks 0 and 2 stay muted although song 2 has a different stream, which leaves only channel 1.
  EXPECT_THAT(ChannelsPlayed(collection.GetStream("2")), ElementsAre(1));

  collection.UnmuteTrack(2);
  collection.UnmuteAll();
  MidiStream& first = collection.GetStream("1");
  first.Seek(0);
  EXPECT_THAT(ChannelsPlayed(first), ElementsAre(0, 1, 2));
}

TEST(OstrelMidiStream, VolumeFollowsTheTrackTrim) {
  MidiVolumeScaler scaler;
  OstrelMidiStream stream(BuildStreamSong(), scaler);
  // Set after the stream was built and still obeyed: the stream consults the scaler as it plays.
  scaler.SetTrackTrim(0, 50);
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(20, 0, b, false); });
  // No volume chased yet: the trim itself, then the song's volume scaled.
  EXPECT_THAT(Texts(events), ElementsAre("B0 7 50", "C0 5 0", "B0 7 50", "90 60 100", "92 50 80", "99 36 100"));

  scaler.SetTrackTrim(0, 120);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(40, 0, b, false); });
  // The song has no event of its own in this window; the changed trim alone sends the volume, 100
  // at 120 percent.
  EXPECT_THAT(Texts(events), ElementsAre("B0 7 120"));
}

TEST(MidiScalers, ScaleByPercentWithinMidiValues) {
  MidiVolumeScaler volume;
  volume.SetTrackTrim(5, 200);
  volume.SetTrackTrim(6, 50);
  // A trim of 200 reads back capped at 127, the highest MIDI data value.
  EXPECT_EQ(volume.GetScale(5), 127);
  EXPECT_EQ(volume.GetScaledMidiValue(5, 100), 127);
  EXPECT_EQ(volume.GetScaledMidiValue(6, 100), 50);
  EXPECT_EQ(volume.GetScaledMidiValue(7, 90), 90) << "a track without a trim keeps its volume";
  EXPECT_TRUE(volume.GetHasRecentlyAffectedTrackIds());
  // Reading the set also empties it, hence the false that follows; track 7 is absent because it
  // was only read, never trimmed.
  EXPECT_EQ(volume.GetRecentlyAffectedTrackIds(), (std::set<unsigned short>{5, 6}));
  EXPECT_FALSE(volume.GetHasRecentlyAffectedTrackIds());

  MidiScaler scaler;
  EXPECT_EQ(scaler.GetScaledMidiValue(127), 127);
  scaler.SetScale(50);
  // 127 at 50 percent is 63.5, and the fraction is dropped.
  EXPECT_EQ(scaler.GetScaledMidiValue(127), 63);
  scaler.SetScale(255);
  // 100 at 255 percent would be 255, so the result is capped at 127.
  EXPECT_EQ(scaler.GetScaledMidiValue(100), 127);
}

}  // namespace
