// The buffers of this platform and the stream device they are sent through, over the
// virtual backend.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/notify/callback_dispatcher.h"
#include "midi/all_notes_off.h"
#include "midi/midi_buffer_win32.h"
#include "midi/midi_output_ports_win32.h"
#include "midi/qarn_midi_error.h"
#include "midi/win_synth.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/log_capture.h"
#include "testing/recording_callback_listener.h"

namespace {

using Captured = qarn::mme::VirtualMidiBackend::CapturedEvent;

qarn_midi::VoiceEvent Event(uint8_t status, uint8_t data1, uint8_t data2) {
  return qarn_midi::VoiceEvent(0, status, data1, data2);
}

// Steps by a fixed stride, so it works only while each earlier event in the buffer is a short one.
// The index is not checked here; keep it below the port's event count.
qarn::mme::StreamEvent EventAt(DataBuffer& data, int index) {
  return qarn::mme::ReadStreamEvent(data.GetRawData() + index * qarn::mme::kStreamEventBytes);
}

// The packed word holds the status in its low byte, then data1, then data2: 0x90, 60 (0x3C) and
// 100 (0x64) give 0x00643C90. On port 1 the message type is kept and the channel nibble replaced,
// so 0x93 becomes 0x9F, while port 0 keeps 0x93.
TEST(MidiBufferWin32, WritesShortEventsAtTimeZeroWithPortsAboveZeroOnChannel15) {
  MidiBufferWin32 buffer(2, 1200, "b");
  ASSERT_TRUE(buffer.AddEventToBuffer(0, Event(0x90, 60, 100)));
  ASSERT_TRUE(buffer.AddEventToBuffer(0, Event(0x93, 61, 1)));
  ASSERT_TRUE(buffer.AddEventToBuffer(1, Event(0x93, 62, 2)));

  const auto first = EventAt(buffer.GetDataBuffer(0), 0);
  EXPECT_EQ(0u, first.deltaTime);
  EXPECT_EQ(0u, first.streamId);
  EXPECT_EQ(0x00643C90u, first.event);
  EXPECT_EQ(0x93, EventAt(buffer.GetDataBuffer(0), 1).event & 0xFF);
  EXPECT_EQ(0x9F, EventAt(buffer.GetDataBuffer(1), 0).event & 0xFF);
  EXPECT_EQ(2, buffer.GetPortEventCount(0));
  EXPECT_EQ(1, buffer.GetPortEventCount(1));

  buffer.Reset();
  EXPECT_EQ(0, buffer.GetPortEventCount(0));
  EXPECT_EQ(0, buffer.GetPortEventCount(1));
}

TEST(MidiBufferWin32, FullPortTakesNothingMore) {
  MidiBufferWin32 buffer(1, 24, "b");  // room for two events
  EXPECT_TRUE(buffer.AddEventToBuffer(0, Event(0x90, 1, 1)));
  // Fullness is reported as soon as the last slot is taken, not at the first refused event: at 12
  // bytes an event, 24 bytes are used up by the second one.
  EXPECT_FALSE(buffer.GetBufferIsFull(0));
  EXPECT_TRUE(buffer.AddEventToBuffer(0, Event(0x90, 2, 1)));
  EXPECT_TRUE(buffer.GetBufferIsFull(0));
  EXPECT_FALSE(buffer.AddEventToBuffer(0, Event(0x90, 3, 1)));
  EXPECT_EQ(2, buffer.GetPortEventCount(0));
}

TEST(MidiBufferWin32, InvalidEventIsSkippedWithAWarningAndNeverWritten) {
  qarn::test::LogCapture log;
  MidiBufferWin32 buffer(1, 120, "b");
  // Taken (true), so a filler does not offer it again, but not written: a data byte
  // of 0x80 or more would be read as a status byte by the receiver.
  EXPECT_TRUE(buffer.AddEventToBuffer(0, Event(0xB0, 7, 0x80)));
  // 0x40 lacks the high bit that marks a status byte, so this event fails on its status where the
  // one above fails on its data.
  EXPECT_TRUE(buffer.AddEventToBuffer(0, Event(0x40, 1, 1)));
  EXPECT_EQ(0, buffer.GetPortEventCount(0));
  EXPECT_EQ(2u, log.Count("Attempting to add invalid voice event:"));
  // The log prints the status in decimal: 0xB0 is 176.
  EXPECT_TRUE(log.Contains("status = 176"));
}

// With two ports the valid indexes are 0 and 1. Queries answer a bad index with a harmless value
// (full, zero events, null), but GetDataBuffer returns a reference and has no such value to give,
// so it throws.
TEST(MidiBufferWin32, PortWithoutStorageIsRefusedNotIndexed) {
  qarn::test::LogCapture log;
  MidiBufferWin32 buffer(2, 120, "b");
  EXPECT_FALSE(buffer.AddEventToBuffer(2, Event(0x90, 60, 100)));
  EXPECT_TRUE(log.Contains("WARNING: "));
  EXPECT_TRUE(buffer.GetBufferIsFull(7));
  EXPECT_EQ(0, buffer.GetPortEventCount(7));
  EXPECT_EQ(nullptr, buffer.GetPacketDataAtPortIndex(7));
  try {
    buffer.GetDataBuffer(2);
    FAIL() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ("invalid vector subscript", error.what());
  }
}

TEST(MidiBufferWin32, ProgramChangesArePublishedByPortAndChannelUntilReset) {
  qarn::test::RecordingCallbackListener listener;
  listener.Watch(notify::names::currentProgramIds);
  MidiBufferWin32 buffer(2, 120, "b");
  buffer.AddEventToBuffer(1, Event(0xC3, 12, 0));
  buffer.SendProgramChanges();
  ASSERT_EQ(1u, listener.Count(notify::names::currentProgramIds));
  // The key joins port and channel as 256 * port + channel: port 1, channel 3 gives 259, paired
  // with program 12.
  EXPECT_EQ((notify::ProgramIds{{259, 12}}), listener.Payloads(notify::names::currentProgramIds)[0]);

  // Reset forgets the collected programs, so the second SendProgramChanges notifies nobody and the
  // count stays at 1.
  buffer.Reset();
  buffer.SendProgramChanges();
  EXPECT_EQ(1u, listener.Count(notify::names::currentProgramIds));
}

// Each channel gets controller 123 (all notes off) and then 121 (reset all controllers), so
// channel n sits at events 2n and 2n + 1, 32 in total. AddAllCCsOff writes only the 121s, one per
// channel, which puts channel 15 at index 15.
TEST(AllNotesOff, FillsPortZeroChannelByChannel) {
  MidiBufferWin32 notesOff(2, 1200, "n");
  AddAllNotesOff(notesOff);
  ASSERT_EQ(32, notesOff.GetPortEventCount(0));
  EXPECT_EQ(0, notesOff.GetPortEventCount(1));
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(qarn::mme::MakeShortEvent(0xB0 | channel, 123, 0), EventAt(notesOff.GetDataBuffer(0), 2 * channel).event);
    EXPECT_EQ(qarn::mme::MakeShortEvent(0xB0 | channel, 121, 0),
              EventAt(notesOff.GetDataBuffer(0), 2 * channel + 1).event);
  }

  MidiBufferWin32 ccsOff(1, 1200, "c");
  AddAllCCsOff(ccsOff);
  ASSERT_EQ(16, ccsOff.GetPortEventCount(0));
  EXPECT_EQ(qarn::mme::MakeShortEvent(0xBF, 121, 0), EventAt(ccsOff.GetDataBuffer(0), 15).event);
}

// Two ports bound to a stream device on the virtual backend.
class SynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.SetRecording(true);
    ports.RegisterMidiBuffer(buffer);
    synth = std::make_unique<WinSynth>(backend);
    ports.ConnectSynth(*synth);
  }
  // The ports are given the synth by reference, so they must let go of it before it is destroyed.
  void TearDown() override {
    if (synth) {
      ports.DisconnectSynth(*synth);
      synth.reset();
    }
  }

  // Callbacks are waited for first, so that the captured list is read only after the stream has
  // finished with what was sent.
  std::vector<Captured> Sent() {
    backend.WaitForCallbacks();
    return backend.Captured();
  }

  // Declared first, and so destroyed last, because both the ports and the synth are built on a
  // reference to it.
  qarn::mme::VirtualMidiBackend backend;
  std::shared_ptr<MidiBufferWin32> buffer = std::make_shared<MidiBufferWin32>(2, 1200, "Main Buffer 0");
  MidiOutputPortsWin32 ports{2, backend};
  std::unique_ptr<WinSynth> synth;
};

// Port 1 is filled before port 0, which shows that sending follows port order and not the order of
// adding. Its 0xB0 arrives as 0xBF through the channel 15 rule for ports above zero.
TEST_F(SynthTest, SendsEveryPortInOrderAndSkipsEmptyPorts) {
  buffer->AddEventToBuffer(1, Event(0xB0, 7, 90));
  buffer->AddEventToBuffer(0, Event(0x90, 60, 100));
  buffer->AddEventToBuffer(0, Event(0x80, 60, 0));
  ports.SendMidiBuffer(*buffer);

  auto sent = Sent();
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(0, sent[0].port);
  EXPECT_EQ(0x90, sent[0].Status());
  EXPECT_EQ(0x80, sent[1].Status());
  EXPECT_EQ(1, sent[2].port);
  EXPECT_EQ(0xBF, sent[2].Status());

  // [WHEN] only port 1 holds events [THEN] port 0 is not handed to the stream at all.
  buffer->Reset();
  backend.ClearCaptured();
  buffer->AddEventToBuffer(1, Event(0xB0, 10, 64));
  ports.SendMidiBuffer(*buffer);
  sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(1, sent[0].port);
  EXPECT_FALSE(buffer->GetDataBuffer(0).GetInUse());
}

// The fixture has already prepared the buffer for its own synth's handle, so a stream opened on a
// second backend finds a mismatch. It must throw before the data buffer is marked in use, or the
// port would look busy with nothing due to hand it back.
TEST_F(SynthTest, BufferPreparedForAnotherStreamIsRefused) {
  qarn::test::LogCapture log;
  qarn::mme::VirtualMidiBackend other;
  other.SetOutputDevices({"Other"});
  WinSynth otherSynth(other);
  buffer->AddEventToBuffer(0, Event(0x90, 60, 100));
  try {
    otherSynth.SendBuffer(buffer.get(), 0);
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ("mismatched output handles.", error.what());
  }
  EXPECT_TRUE(log.Contains("Prepared output handle does not match."));
  EXPECT_FALSE(buffer->GetDataBuffer(0).GetInUse());
}

TEST_F(SynthTest, BufferNotHandedBackIsQuarantinedAndDroppedOnceReturned) {
  qarn::test::LogCapture log;
  // The wait is real time; the stream never answers while withholding, so the
  // outcome does not depend on how long it is.
  synth->SetDoneTimeout(std::chrono::milliseconds(20));
  backend.SetWithholdDone(true);
  buffer->AddEventToBuffer(0, Event(0x90, 60, 100));
  // Kept to compare addresses later. The quarantine keeps this object alive, so the replacement
  // cannot be allocated at the same address.
  DataBuffer* held = &buffer->GetDataBuffer(0);

  synth->SendBuffer(buffer.get(), 0);
  EXPECT_TRUE(log.Contains("Buffer Main Buffer 0 data buffer 0 will be quarantined."));
  EXPECT_EQ(1u, buffer->GetQuarantinedDataBufferCount());
  DataBuffer& fresh = buffer->GetDataBuffer(0);
  EXPECT_NE(held, &fresh);
  // The replacement comes already prepared for the same stream, so the port can send again without
  // being reconnected.
  EXPECT_TRUE(fresh.GetHeaderIsPrepared());
  EXPECT_EQ(synth->GetHandle(), fresh.GetPreparedOutputHandle());

  // Still held by the stream: the clean-up keeps it.
  ports.CleanUpQuarantinedDataBuffers(synth->GetHandle());
  EXPECT_EQ(1u, buffer->GetQuarantinedDataBufferCount());

  // [WHEN] the stream hands it back [THEN] the next clean-up drops it, and the port
  // goes on with its fresh buffer.
  backend.SetWithholdDone(false);
  // The hand-back arrives through a callback; cleaning up before it has run could still find the
  // buffer held.
  backend.WaitForCallbacks();
  ports.CleanUpQuarantinedDataBuffers(synth->GetHandle());
  EXPECT_FALSE(buffer->GetHasQuarantinedDataBuffers());

  // Clears the capture of the withheld send, so the single event expected below can only be the
  // new note, 62 and not 60.
  backend.ClearCaptured();
  buffer->Reset();
  buffer->AddEventToBuffer(0, Event(0x90, 62, 100));
  synth->SendBuffer(buffer.get(), 0);
  const auto sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(62, sent[0].Data1());
}

// The fixture's synth already holds the device, so a second open fails. The error is caught by its
// base type, and the pointer form of dynamic_cast then checks the more specific type, giving null
// instead of throwing when it does not match.
TEST_F(SynthTest, SecondOpenOfTheDeviceIsUnavailableWithTheDeviceSummary) {
  try {
    WinSynth second(backend);
    FAIL() << "no exception";
  } catch (const MidiImplementationError& error) {
    const std::string text = error.what();
    // Position 0 means the text must begin with this prefix, not merely contain it.
    EXPECT_EQ(0u, text.find("CreateSynthOutput() error 4, ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nDevice info for 1 MIDI devices.")) << text;
    EXPECT_NE(nullptr, dynamic_cast<const MidiDeviceUnavailable*>(&error));
  }
}

}  // namespace
