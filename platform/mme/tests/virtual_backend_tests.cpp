/*
 * These tests drive the virtual MIDI backend through its public interface, then check the error
 * texts, the backend choice and the thread priority call. A test encodes events into a Block,
 * hands its header to a stream, and looks both at what the backend captured and at which headers
 * came back. Finished headers and input messages arrive on callback threads, so collectors lock
 * their lists, and tests call WaitForCallbacks or poll with Eventually before reading them.
 * Captured events are different: they are already there when Out or Restart returns. Buffers must
 * outlive the streams that hold their headers, which explains several declaration orders and
 * explicit resets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/mme/error_text.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/thread_priority.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace qarn::mme {
namespace {

using namespace std::chrono_literals;
using qarn::test::Eventually;
using qarn::test::kDeadline;

// One header with its own event storage, as a caller's port buffer would hold it.
struct Block {
  // The vector gets its full size before any event is written, so the pointer stored in the header
  // stays valid. With two events, the second starts at offset kStreamEventBytes. The header points
  // into this object, so a Block must stay where it was built: a copy's header would still refer
  // to the original.
  Block(std::uint8_t port, const std::vector<std::uint32_t>& events) : bytes(events.size() * kStreamEventBytes) {
    for (size_t i = 0; i < events.size(); ++i) {
      WriteStreamEvent(bytes.data() + i * kStreamEventBytes, {0, 0, events[i]});
    }
    header.data = bytes.data();
    header.bytesUsed = static_cast<std::uint32_t>(bytes.size());
    header.port = port;
    // Lets DoneCollector get from a returned header back to its Block.
    header.user = this;
  }
  std::vector<std::uint8_t> bytes;
  StreamHeader header;
};

// Records the order in which headers come back.
class DoneCollector {
 public:
  // The callback keeps a pointer to this collector, so the collector must outlive each stream
  // opened with it.
  MidiStreamOut::DoneCallback Callback() {
    return [this](StreamHeader& header) {
      // A header has to be out of the queue before its callback runs, so that a caller could send
      // it again from there.
      EXPECT_FALSE(header.IsQueued());
      std::scoped_lock lock(m_mutex);
      m_done.push_back(static_cast<Block*>(header.user));
    };
  }
  // Returns a copy taken under the lock, because the callback thread may append while the test
  // compares.
  std::vector<Block*> Done() const {
    std::scoped_lock lock(m_mutex);
    return m_done;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Block*> m_done;
};

// Keeps the backend's output callback thread busy (inside the "done" of a stream on
// an output device of its own) until the scope ends, so "done"s posted meanwhile wait.
class OutputThreadBlocker {
 public:
  // Returns only once the callback thread is known to be stuck. The blocker takes device 1 because
  // a device can be open only once and the test's own stream holds device 0.
  explicit OutputThreadBlocker(VirtualMidiBackend& backend) : m_block(0, {MakeShortEvent(0xFE, 0, 0)}) {
    backend.SetOutputDevices({"Virtual MIDI Out", "Blocker"});
    // A shared_future can be copied into the lambda; capturing a plain future would make the
    // lambda move-only.
    std::shared_future<void> released = m_release.get_future().share();
    EXPECT_EQ(kNoError, backend.OpenStreamOut(
                            1,
                            [this, released](StreamHeader&) {
                              // A promise accepts one value only, so this stream must send exactly
                              // one header.
                              m_entered.set_value();
                              released.wait();
                            },
                            m_stream));
    EXPECT_EQ(kNoError, m_stream->Prepare(m_block.header));
    EXPECT_EQ(kNoError, m_stream->Restart());
    EXPECT_EQ(kNoError, m_stream->Out(m_block.header));
    EXPECT_EQ(std::future_status::ready, m_entered.get_future().wait_for(kDeadline));
  }
  // The release comes first: a reset that had to wait for the running callback could otherwise
  // never finish. Resetting here also closes the stream while the block and both promises still
  // exist.
  ~OutputThreadBlocker() {
    m_release.set_value();
    m_stream.reset();
  }

 private:
  Block m_block;
  std::promise<void> m_entered;
  std::promise<void> m_release;
  std::unique_ptr<MidiStreamOut> m_stream;
};

// Gives each test a recording backend and one open stream on device 0, still paused. Members are
// destroyed in reverse order: the stream goes first, then the blocks and collector it refers to,
// and the backend last.
class VirtualOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recording is off by default, so without this CapturedCount would stay at zero and the checks
    // for "nothing sent" would prove nothing.
    backend.SetRecording(true);
    ASSERT_EQ(kNoError, backend.OpenStreamOut(0, collector.Callback(), stream));
  }
  // The list never moves its elements, so references returned earlier stay valid as more blocks
  // are added. A vector could relocate them and leave the stream with dangling headers.
  Block& AddBlock(std::uint8_t port, const std::vector<std::uint32_t>& events) {
    Block& block = blocks.emplace_back(port, events);
    EXPECT_EQ(kNoError, stream->Prepare(block.header));
    return block;
  }

  VirtualMidiBackend backend;
  DoneCollector collector;
  std::list<Block> blocks;  // declared before the stream: outlives it
  std::unique_ptr<MidiStreamOut> stream;
};

TEST_F(VirtualOutputTest, SendsOnRestartRecordsEventsAndReturnsHeadersInOrder) {
  const std::uint32_t noteOn = MakeShortEvent(0x90, 60, 100);
  const std::uint32_t volume = MakeShortEvent(0xBF, 7, 90);
  Block& first = AddBlock(0, {noteOn, MakeShortEvent(0x91, 64, 80)});
  Block& second = AddBlock(1, {volume});
  Block& third = AddBlock(0, {MakeShortEvent(0x80, 60, 0)});

  // [GIVEN] a new stream is paused: headers wait.
  ASSERT_EQ(kNoError, stream->Out(first.header));
  ASSERT_EQ(kNoError, stream->Out(second.header));
  backend.WaitForCallbacks();
  EXPECT_EQ(0u, backend.CapturedCount());
  EXPECT_TRUE(collector.Done().empty());

  // [WHEN] restarted, waiting headers go out, and new ones go out at once.
  const auto before = MonotonicNow();
  // Restart sends the three events of the first two headers, so the lower time bound has to be
  // read before it and not just before the next Out.
  ASSERT_EQ(kNoError, stream->Restart());
  ASSERT_EQ(kNoError, stream->Out(third.header));
  const auto after = MonotonicNow();

  // Read without waiting: recording happens inside Restart and Out, and only the "done"s arrive
  // later. The three headers carry 2 + 1 + 1 = 4 events.
  const auto captured = backend.Captured();
  ASSERT_EQ(4u, captured.size());
  // The port belongs to the header, so both events of the first block are expected on port 0.
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> expected = {
      {0, noteOn}, {0, MakeShortEvent(0x91, 64, 80)}, {1, volume}, {0, MakeShortEvent(0x80, 60, 0)}};
  for (size_t i = 0; i < captured.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].first, captured[i].port);
    EXPECT_EQ(expected[i].second, captured[i].event.event);
    EXPECT_EQ(stream->Id(), captured[i].stream);
    EXPECT_GE(captured[i].time, before);
    EXPECT_LE(captured[i].time, after);
    if (i > 0) {
      EXPECT_GE(captured[i].time, captured[i - 1].time);
    }
  }
  // Checks the split of the packed event: 0x90, 60 and 100 went into MakeShortEvent and must come
  // out as the same three values.
  EXPECT_EQ(0x90, captured[0].Status());
  EXPECT_EQ(60, captured[0].Data1());
  EXPECT_EQ(100, captured[0].Data2());

  ASSERT_TRUE(Eventually([&] { return collector.Done().size() == 3; }));
  EXPECT_EQ((std::vector<Block*>{&first, &second, &third}), collector.Done());
  // Unprepare works now because the header has been returned; while queued it would get
  // kStillPlaying.
  EXPECT_EQ(kNoError, stream->Unprepare(first.header));
}

// The program plays on this backend for a whole show when no sequencer is present:
// nothing may pile up unless a test or tool asks for it, and a collector that takes
// as it goes must get each event once.
TEST(VirtualBackendTest, RecordsOnlyWhileAskedAndHandsEachEventOverOnce) {
  VirtualMidiBackend backend;
  std::unique_ptr<MidiStreamOut> stream;
  ASSERT_EQ(kNoError, backend.OpenStreamOut(0, nullptr, stream));
  ASSERT_EQ(kNoError, stream->Restart());
  // Each send carries two events: a 0x90 that is rewritten every time and a fixed 0x80. Counts of
  // captured events are therefore twice the number of sends.
  Block block(0, {MakeShortEvent(0x90, 60, 100), MakeShortEvent(0x80, 60, 0)});
  ASSERT_EQ(kNoError, stream->Prepare(block.header));
  // Waits for the header to come back, since the next call overwrites the same bytes and Out
  // refuses a header that is still queued. A failed ASSERT here leaves only the lambda, not the
  // test.
  auto send = [&](std::uint8_t note) {
    WriteStreamEvent(block.bytes.data(), {0, 0, MakeShortEvent(0x90, note, 100)});
    ASSERT_EQ(kNoError, stream->Out(block.header));
    ASSERT_TRUE(Eventually([&] { return !block.header.IsQueued(); }));
  };

  // [GIVEN] a backend nobody asked to record [WHEN] a long stream goes out
  EXPECT_FALSE(backend.Recording());
  for (int i = 0; i < 500; ++i) {
    send(60);
  }
  // [THEN] nothing is kept.
  EXPECT_EQ(0u, backend.CapturedCount());

  backend.SetRecording(true);
  std::vector<VirtualMidiBackend::CapturedEvent> taken;
  send(61);
  send(62);
  // TakeCaptured appends to the vector and empties the backend's own list, so the three calls add
  // 4, 0 and 2 events.
  backend.TakeCaptured(taken);
  backend.TakeCaptured(taken);  // nothing new: nothing added twice
  send(63);
  backend.TakeCaptured(taken);
  EXPECT_EQ(0u, backend.CapturedCount());
  std::vector<int> notes;
  for (const auto& event : taken) {
    if (event.Status() == 0x90) {
      notes.push_back(event.Data1());
    }
  }
  // Only the 0x90 events carry the changing note; the fixed 0x80 events are filtered out above but
  // still count towards the six.
  EXPECT_EQ((std::vector<int>{61, 62, 63}), notes);
  EXPECT_EQ(6u, taken.size());

  // Off again: what was recorded stays until taken, nothing new is added.
  send(64);
  backend.SetRecording(false);
  send(65);
  // The two events are those of note 64. Note 65 went out after recording was switched off and
  // left no trace.
  ASSERT_EQ(2u, backend.CapturedCount());
  EXPECT_EQ(64, backend.Captured()[0].Data1());
}

TEST_F(VirtualOutputTest, RefusesBadHeadersWithoutSendingAnything) {
  // The stream runs, so a header accepted by mistake would be captured at once and not merely wait
  // in a paused queue.
  ASSERT_EQ(kNoError, stream->Restart());
  backend.SetOutputDevices({"Virtual MIDI Out", "Second Out"});
  std::unique_ptr<MidiStreamOut> other;
  ASSERT_EQ(kNoError, backend.OpenStreamOut(1, nullptr, other));
  ASSERT_EQ(kNoError, other->Restart());

  // Built directly in the list because AddBlock would prepare it for the fixture's stream, and
  // this case needs it prepared for the other one.
  Block& elsewhere = blocks.emplace_back(0, std::vector<std::uint32_t>{MakeShortEvent(0x90, 60, 1)});
  ASSERT_EQ(kNoError, other->Prepare(elsewhere.header));
  Block& unprepared = blocks.emplace_back(0, std::vector<std::uint32_t>{MakeShortEvent(0x90, 60, 1)});
  Block& ragged = AddBlock(0, {MakeShortEvent(0x90, 60, 1)});
  // Changed after Prepare has succeeded, so Out itself has to check the size. The missing data
  // pointer below is tested the same way.
  ragged.header.bytesUsed = 13;
  Block& noData = AddBlock(0, {MakeShortEvent(0x90, 60, 1)});
  noData.header.data = nullptr;
  // The first event is valid and only the second is refused. As nothing may be captured, Out must
  // check the whole header before it sends any part of it.
  Block& longEvent = AddBlock(0, {MakeShortEvent(0x90, 60, 1), 0x80000004});

  const struct {
    const char* name;
    // A reference, so that Out receives the very header that was prepared and not a copy of it.
    StreamHeader& header;
    Result expected;
  } cases[] = {
      {"not prepared", unprepared.header, kUnprepared},
      {"prepared for another stream", elsewhere.header, kUnprepared},
      {"not whole events", ragged.header, kInvalidParameter},
      {"no data", noData.header, kInvalidParameter},
      {"long event", longEvent.header, kInvalidParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, stream->Out(c.header));
    EXPECT_FALSE(c.header.IsQueued());
  }
  backend.WaitForCallbacks();
  EXPECT_EQ(0u, backend.CapturedCount());
  // A refused header was never queued, so it must not produce a "done" either.
  EXPECT_TRUE(collector.Done().empty());
}

// Takes one header through its states: prepared, queued, returned and unprepared. While it is
// queued, Out, Unprepare and Prepare must all refuse it and leave it queued.
TEST_F(VirtualOutputTest, QueuedHeaderCannotBeSentTwiceOrUnprepared) {
  Block& block = AddBlock(0, {MakeShortEvent(0x90, 60, 1)});
  ASSERT_EQ(kNoError, stream->Out(block.header));  // paused: stays queued
  EXPECT_TRUE(block.header.IsQueued());
  EXPECT_EQ(kStillPlaying, stream->Out(block.header));
  EXPECT_EQ(kStillPlaying, stream->Unprepare(block.header));
  EXPECT_EQ(kStillPlaying, stream->Prepare(block.header));

  // Stop hands it back unsent.
  ASSERT_EQ(kNoError, stream->Stop());
  ASSERT_TRUE(Eventually([&] { return collector.Done().size() == 1; }));
  // The stream was never restarted, so the header comes back through its callback without any
  // event having gone out.
  EXPECT_EQ(0u, backend.CapturedCount());
  EXPECT_EQ(kNoError, stream->Unprepare(block.header));
  // A returned header may be sent again only while it is still prepared.
  EXPECT_EQ(kUnprepared, stream->Out(block.header));
}

TEST_F(VirtualOutputTest, WithheldDoneKeepsHeadersQueuedUntilReleased) {
  ASSERT_EQ(kNoError, stream->Restart());
  Block& held = AddBlock(0, {MakeShortEvent(0x90, 60, 1)});
  // Set before Out, so that the "done" of this header is already held back when the event goes
  // out.
  backend.SetWithholdDone(true);
  ASSERT_EQ(kNoError, stream->Out(held.header));
  backend.WaitForCallbacks();
  // Sent, but the "device" keeps the buffer: the caller must use a fresh one.
  EXPECT_EQ(1u, backend.CapturedCount());
  EXPECT_TRUE(collector.Done().empty());
  EXPECT_EQ(kStillPlaying, stream->Out(held.header));
  EXPECT_EQ(kStillPlaying, stream->Unprepare(held.header));
  EXPECT_EQ(kNoError, stream->Stop());  // a stop does not return what the device holds
  backend.WaitForCallbacks();
  EXPECT_TRUE(collector.Done().empty());

  // Switching this off delivers the "done" that was held back, even though the stream has been
  // stopped in the meantime.
  backend.SetWithholdDone(false);
  ASSERT_TRUE(Eventually([&] { return collector.Done().size() == 1; }));
  EXPECT_EQ(kNoError, stream->Unprepare(held.header));
}

TEST_F(VirtualOutputTest, ClosedStreamNeverTouchesItsHeadersAgain) {
  ASSERT_EQ(kNoError, stream->Restart());
  Block& sent = AddBlock(0, {MakeShortEvent(0x90, 60, 1)});
  {
    // [GIVEN] a "done" waiting behind a busy callback thread
    OutputThreadBlocker busy(backend);
    ASSERT_EQ(kNoError, stream->Out(sent.header));
    // [WHEN] the stream is closed and the caller frees its buffers at once
    ASSERT_EQ(kNoError, stream->Close());
    // Close takes the header out of the queue before it returns, although the callback thread is
    // still blocked. That is what allows the caller to free the buffer straight away.
    EXPECT_FALSE(sent.header.IsQueued());
    // Frees the header while the blocker is still alive, so the pending "done" can only be handled
    // after the memory is gone. The reference sent dangles from here on.
    blocks.clear();
  }
  // [THEN] the late "done" is dropped without touching the freed header.
  backend.WaitForCallbacks();
  EXPECT_TRUE(collector.Done().empty());
  Block& late = blocks.emplace_back(0, std::vector<std::uint32_t>{MakeShortEvent(0x90, 60, 1)});
  // The stream object still exists after Close but refuses further calls, including a second
  // Close.
  EXPECT_EQ(kInvalidHandle, stream->Prepare(late.header));
  EXPECT_EQ(kInvalidHandle, stream->Out(late.header));
  EXPECT_EQ(kInvalidHandle, stream->Close());
  // The device is free again.
  std::unique_ptr<MidiStreamOut> reopened;
  // Closing is enough to free the device; the old stream object has not been destroyed yet.
  EXPECT_EQ(kNoError, backend.OpenStreamOut(0, nullptr, reopened));
}

TEST(VirtualBackendTest, OpenRefusesUnknownAndBusyDevices) {
  VirtualMidiBackend backend;
  std::unique_ptr<MidiStreamOut> stream;
  std::unique_ptr<MidiStreamOut> second;
  std::unique_ptr<MidiIn> input;
  std::unique_ptr<MidiIn> secondInput;
  // The default list holds one device, so index 0 is valid and index 1 is the first unknown one. A
  // failed open must leave the caller's pointer null.
  EXPECT_EQ(kBadDeviceId, backend.OpenStreamOut(1, nullptr, stream));
  EXPECT_EQ(kBadDeviceId, backend.OpenIn(1, nullptr, input));
  EXPECT_EQ(nullptr, stream);
  ASSERT_EQ(kNoError, backend.OpenStreamOut(0, nullptr, stream));
  // Inputs and outputs are numbered and reserved separately, so input 0 opens while output 0 is in
  // use.
  ASSERT_EQ(kNoError, backend.OpenIn(0, nullptr, input));
  EXPECT_EQ(kAllocated, backend.OpenStreamOut(0, nullptr, second));
  EXPECT_EQ(kAllocated, backend.OpenIn(0, nullptr, secondInput));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(nullptr, secondInput);
}

TEST(VirtualBackendTest, DeviceListsKeepTheirOrderAndOwnPortsAreListed) {
  VirtualMidiBackend backend;
  OutputDeviceCaps out;
  InputDeviceCaps in;
  ASSERT_EQ(1u, backend.OutputDeviceCount());
  ASSERT_EQ(1u, backend.InputDeviceCount());
  ASSERT_EQ(kNoError, backend.GetOutputDeviceCaps(0, out));
  ASSERT_EQ(kNoError, backend.GetInputDeviceCaps(0, in));
  // rfind with position 0 returns 0 only if the name starts with the prefix, so these two lines
  // require that neither default device does.
  EXPECT_NE(0u, out.name.rfind("QARN", 0));
  EXPECT_NE(0u, in.name.rfind("QARN", 0));
  EXPECT_TRUE(out.support & kSupportStream);

  // A name with the QARN prefix must stay in the list. If it were filtered out, the count would be
  // 1 and "Keyboard" would move to index 0.
  backend.SetInputDevices({"QARN Out 0", "Keyboard"});
  ASSERT_EQ(2u, backend.InputDeviceCount());
  ASSERT_EQ(kNoError, backend.GetInputDeviceCaps(1, in));
  EXPECT_EQ("Keyboard", in.name);
  EXPECT_EQ(kBadDeviceId, backend.GetInputDeviceCaps(2, in));
  // Replacing the inputs must not change the outputs, which still number one.
  EXPECT_EQ(kBadDeviceId, backend.GetOutputDeviceCaps(1, out));
}

// Collects what an input delivers.
class InputCollector {
 public:
  MidiIn::DataCallback Callback() {
    return [this](const InputMessage& message) {
      std::scoped_lock lock(m_mutex);
      m_messages.push_back(message);
    };
  }
  std::vector<InputMessage> Messages() const {
    std::scoped_lock lock(m_mutex);
    return m_messages;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<InputMessage> m_messages;
};

// The return value of Inject tells whether an input is open, not whether the message is delivered:
// it is true even before Start, when the message is dropped.
TEST(VirtualInputTest, DeliversInjectedMessagesInOrderOnlyWhileStarted) {
  VirtualMidiBackend backend;
  InputCollector collector;
  std::unique_ptr<MidiIn> input;
  EXPECT_FALSE(backend.Inject(0, 0x90, 1, 1));  // nothing open
  ASSERT_EQ(kNoError, backend.OpenIn(0, collector.Callback(), input));

  EXPECT_TRUE(backend.Inject(0, 0x90, 1, 1));  // opened, not started: dropped
  ASSERT_EQ(kNoError, input->Start());
  const auto before = MonotonicNow();
  for (std::uint8_t note = 0; note < 100; ++note) {
    backend.Inject(0, 0x90, note, 64);
  }
  backend.Inject(0, 0xF8);
  const auto after = MonotonicNow();
  // Lets the 101 queued messages reach the collector before the input is stopped.
  backend.WaitForCallbacks();
  ASSERT_EQ(kNoError, input->Stop());
  backend.Inject(0, 0xB0, 64, 127);  // stopped: dropped
  ASSERT_EQ(kNoError, input->Start());
  backend.Inject(0, 0xC0, 5);
  backend.WaitForCallbacks();
  ASSERT_EQ(kNoError, input->Reset());
  backend.Inject(0, 0xB0, 64, 0);  // reset: dropped
  backend.WaitForCallbacks();

  const auto messages = collector.Messages();
  // 100 notes, the 0xF8 and the 0xC0 sent after the second Start make 102. The messages sent
  // before Start, after Stop and after Reset are missing.
  ASSERT_EQ(102u, messages.size());
  for (std::uint8_t note = 0; note < 100; ++note) {
    EXPECT_EQ(note, messages[note].data1);
    EXPECT_GE(messages[note].time, before);
    // The upper bound was read before waiting for delivery, so a message has to carry the time of
    // its injection and not that of its callback.
    EXPECT_LE(messages[note].time, after);
  }
  EXPECT_EQ(0xF8, messages[100].status);
  EXPECT_EQ(0xC0, messages[101].status);
  EXPECT_EQ(5, messages[101].data1);
}

// A callback in progress may be waiting for a lock its owner holds while closing
// the input (a learned command taking the player's lock): Close must not wait for it.
TEST(VirtualInputTest, CloseUnderALockTheRunningCallbackWantsReturns) {
  VirtualMidiBackend backend;
  std::mutex ownerLock;
  std::promise<void> entered;
  std::atomic<int> delivered{0};
  std::unique_ptr<MidiIn> input;
  ASSERT_EQ(kNoError, backend.OpenIn(
                          0,
                          [&](const InputMessage&) {
                            // Only the first call may fulfil the promise, as a second set_value
                            // would throw. Counting each call also reveals a second message that
                            // should have been dropped.
                            if (delivered++ == 0) {
                              entered.set_value();
                            }
                            std::scoped_lock lock(ownerLock);
                          },
                          input));
  ASSERT_EQ(kNoError, input->Start());

  // Locked before anything is injected, so the callback is certain to block on it.
  std::unique_lock owner(ownerLock);
  backend.Inject(0, 0x90, 60, 100);
  backend.Inject(0, 0x90, 61, 100);  // queued behind the first: must never arrive
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(kDeadline));
  // Close runs on another thread, so that a blocked call shows up as a timeout here.
  auto closing = std::async(std::launch::async, [&] { return input->Close(); });
  const bool closedUnderLock = closing.wait_for(kDeadline) == std::future_status::ready;
  owner.unlock();  // lets a deadlocked Close finish, so a failure does not hang
  EXPECT_TRUE(closedUnderLock);
  EXPECT_EQ(kNoError, closing.get());

  // Must come after the unlock: the destructor waits for the callback, and the callback waits for
  // ownerLock.
  input.reset();  // waits for the running callback
  backend.WaitForCallbacks();
  EXPECT_EQ(1, delivered);
  EXPECT_FALSE(backend.Inject(0, 0x90, 62, 100));
}

// A learned command on the input thread may wait for a lock whose holder waits for a
// "done": "done"s must keep coming meanwhile.
TEST(VirtualInputTest, AnInputCallbackThatWaitsNeverHoldsBackADone) {
  VirtualMidiBackend backend;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::unique_ptr<MidiIn> input;
  ASSERT_EQ(kNoError, backend.OpenIn(
                          0,
                          [&entered, released](const InputMessage&) {
                            entered.set_value();
                            released.wait();
                          },
                          input));
  ASSERT_EQ(kNoError, input->Start());
  ASSERT_TRUE(backend.Inject(0, 0x90, 60, 100));
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(kDeadline));

  DoneCollector collector;
  std::unique_ptr<MidiStreamOut> stream;
  ASSERT_EQ(kNoError, backend.OpenStreamOut(0, collector.Callback(), stream));
  Block block(0, {MakeShortEvent(0x90, 60, 1)});
  ASSERT_EQ(kNoError, stream->Prepare(block.header));
  ASSERT_EQ(kNoError, stream->Restart());
  ASSERT_EQ(kNoError, stream->Out(block.header));
  // The result is stored and checked only after the release. An ASSERT failing here would leave
  // the test with the callback still blocked, and destroying the input would then wait for it
  // forever.
  const bool done = Eventually([&] { return collector.Done().size() == 1; });
  release.set_value();
  EXPECT_TRUE(done) << "the done waited for the input callback";
  // The block was declared after the stream and would be destroyed before it, so the stream is
  // closed explicitly while its header still exists.
  stream.reset();
  input.reset();
}

TEST(VirtualInputTest, InputDestroyedInsideItsOwnCallback) {
  VirtualMidiBackend backend;
  std::unique_ptr<MidiIn> input;
  std::atomic<bool> destroyed{false};
  ASSERT_EQ(kNoError, backend.OpenIn(
                          0,
                          [&](const InputMessage&) {
                            // The destructor normally waits for a running callback, but here it is
                            // called from that callback and must not wait for itself.
                            input.reset();
                            // This line reaches the flag through the lambda's captures, so the
                            // callable has to stay alive until it returns, even though its input
                            // is already gone.
                            destroyed = true;
                          },
                          input));
  ASSERT_EQ(kNoError, input->Start());
  backend.Inject(0, 0x90, 60, 100);
  ASSERT_TRUE(Eventually([&] { return destroyed.load(); }));
  backend.WaitForCallbacks();
  EXPECT_FALSE(backend.Inject(0, 0x90, 60, 100));
}

TEST(VirtualBackendTest, ShuttingDownWithOpenDevicesNeverHangs) {
  // Runs on its own thread so that the test can put one time limit on all 50 rounds.
  auto loop = std::async(std::launch::async, [] {
    for (int i = 0; i < 50; ++i) {
      VirtualMidiBackend backend;
      std::unique_ptr<MidiStreamOut> stream;
      std::unique_ptr<MidiIn> input;
      backend.OpenStreamOut(
          0, [](StreamHeader&) {}, stream);
      backend.OpenIn(
          0, [](const InputMessage&) {}, input);
      input->Start();
      stream->Restart();
      Block block(0, {MakeShortEvent(0x90, 60, 1)});
      stream->Prepare(block.header);
      stream->Out(block.header);
      backend.Inject(0, 0x90, 60, 1);
      // Closes at once, when the "done" and the injected message may still be pending, and does so
      // while the block is alive.
      stream.reset();
      input.reset();
    }
  });
  ASSERT_EQ(std::future_status::ready, loop.wait_for(kDeadline));
}

TEST(ErrorTextTest, EveryCodeTheLayerReturnsHasItsOwnText) {
  const Result codes[] = {kNoError,      kError,    kBadDeviceId,    kAllocated,        kInvalidHandle,
                          kNoDriver,     kNoMemory, kBadErrorNumber, kInvalidParameter, kUnprepared,
                          kStillPlaying, kNoDevice, kTimerNoCanDo};
  std::set<std::string> texts;
  for (Result code : codes) {
    SCOPED_TRACE(code);
    std::string text;
    EXPECT_EQ(kNoError, GetErrorText(code, text));
    EXPECT_FALSE(text.empty());
    texts.insert(text);
  }
  // The set drops duplicates, so its size reaches 13, the number of codes, only if no two codes
  // share a text.
  EXPECT_EQ(std::size(codes), texts.size());
  for (unsigned unknown : {22u, 63u, 72u, 1000u}) {
    // Starts with old content to show that a failed lookup clears the string and does not leave it
    // as it was.
    std::string text = "stale";
    EXPECT_EQ(kBadErrorNumber, GetErrorText(unknown, text));
    EXPECT_TRUE(text.empty());
  }
}

TEST(MidiBackendChoiceTest, SequencerUnlessVirtualIsAskedForOrItDoesNotOpen) {
  // The field opens is what the probe will answer, and probed is whether the probe may be called
  // at all. Asking for "virtual" must skip it, while "alsa" with a failing probe still ends up on
  // the virtual backend.
  const struct {
    const char* environment;
    bool opens;
    MidiBackendKind expected;
    bool probed;
  } cases[] = {
      {nullptr, true, MidiBackendKind::Alsa, true},
      {nullptr, false, MidiBackendKind::Virtual, true},
      {"virtual", true, MidiBackendKind::Virtual, false},
      {"alsa", false, MidiBackendKind::Virtual, true},
      {"", true, MidiBackendKind::Alsa, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment ? c.environment : "(unset)");
    bool probed = false;
    const MidiBackendChoice choice = ChooseMidiBackend(c.environment, [&] {
      probed = true;
      return c.opens;
    });
    EXPECT_EQ(c.expected, choice.kind);
    EXPECT_EQ(c.probed, probed);
    EXPECT_EQ(0u, choice.logLine.rfind("MIDI backend: ", 0));
  }
}

TEST(MidiBackendChoiceTest, ProcessBackendIsChosenOnceWithOneLine) {
  // The line is written only when the backend is first chosen, so the capture must begin before
  // the first GetMidiBackend call in the process.
  qarn::test::LogCapture log;
  MidiBackend& first = GetMidiBackend();
  MidiBackend& second = GetMidiBackend();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(1u, log.Count("MIDI backend: "));
  // This machine has no sequencer device.
  EXPECT_EQ("virtual", first.Name());
  EXPECT_EQ(&first, GetVirtualMidiBackend());
}

TEST(ThreadPriorityTest, RefusalIsReportedOnceAndNormalAlwaysWorks) {
  qarn::test::LogCapture log;
  // Uses a thread of its own, so the test runner's scheduling is left alone.
  std::thread worker([] {
    const int first = SetCurrentThreadPriority(ThreadPriority::Highest);
    const int second = SetCurrentThreadPriority(ThreadPriority::Highest);
    EXPECT_EQ(first, second);
    EXPECT_EQ(0, SetCurrentThreadPriority(ThreadPriority::Normal));
  });
  worker.join();
  // Zero is also correct: the system may grant the priority, or another thread in this process may
  // already have used up the single warning.
  EXPECT_LE(log.Count("real-time thread priority refused"), 1u);
}

}  // namespace
}  // namespace qarn::mme
