// Device lists, device texts and failure messages.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "midi/midi_devices.h"
#include "midi/midi_failure.h"
#include "midi/midi_input_port_win32.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace {

// Leaving out goes by more than the word QARN in the name: of the five devices, 0 ("QARN Output")
// and 2 ("IAC Driver QARN Bus 1") drop out, while "Pedal QARN" and "IAC Driver Bus 1" stay. The
// survivors sit at list positions 0, 1 and 2 but report device indices 1, 3 and 4.
TEST(MidiDevices, OwnPortsAreLeftOutAndIndicesStayDeviceIndices) {
  qarn::mme::VirtualMidiBackend backend;
  backend.SetInputDevices({"QARN Output", "Keyboard", "IAC Driver QARN Bus 1", "Pedal QARN", "IAC Driver Bus 1"});

  const auto sources = GetNonQarnMidiSources(backend);
  ASSERT_EQ(3u, sources.size());
  EXPECT_EQ(1, sources[0].GetSourceIndex());
  EXPECT_EQ("Keyboard", sources[0].GetSourceName());
  EXPECT_EQ(3, sources[1].GetSourceIndex());
  EXPECT_EQ("Pedal QARN", sources[1].GetSourceName());
  EXPECT_EQ(4, sources[2].GetSourceIndex());
  // The check takes a device index, not a position in the filtered list: 0 exists but is an own
  // port, and 5 is one past the last of five devices.
  EXPECT_TRUE(IsValidNonQarnSourceIndex(1, backend));
  EXPECT_FALSE(IsValidNonQarnSourceIndex(0, backend));
  EXPECT_FALSE(IsValidNonQarnSourceIndex(5, backend));

  EXPECT_TRUE(GetNonQarnMidiDestinations(backend).empty());
  EXPECT_FALSE(IsValidNonQarnDestinationIndex(0, backend));
  // The name list is not filtered, so the own ports count here too.
  EXPECT_EQ(5u, GetMidiInputPortNames(backend).size());
}

// Ports have no unique ids here (every id is 0): a look-up finds the first input or
// says on standard error that it found none, and gives 0 either way.
TEST(MidiDevices, UniqueIdLookUpsFindInputsOrSayTheyMissed) {
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // gets its backend as the argument.
    int (*lookUp)(qarn::mme::MidiBackend& backend);
    int expected;
    const char* error;  // what standard error says, empty for a hit
  };
  const Case cases[] = {
      {"index of id 0", {"A", "B"}, [](auto& b) { return int{GetIndexFromUniqueId(0, b)}; }, 0, ""},
      {"index of an id no port has",
       {"A", "B"},
       [](auto& b) { return int{GetIndexFromUniqueId(5, b)}; },
       0,
       "Unable to get index from unique id.\n"},
      {"index of id 0 without inputs",
       {},
       [](auto& b) { return int{GetIndexFromUniqueId(0, b)}; },
       0,
       "Unable to get index from unique id.\n"},
      {"id of the second input", {"A", "B"}, [](auto& b) { return GetUniqueIdFromIndex(1, b); }, 0, ""},
      {"id of an index past the inputs",
       {"A", "B"},
       [](auto& b) { return GetUniqueIdFromIndex(2, b); },
       0,
       "Unable to get unique midi id from index.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend for each case keeps one case's inputs from reaching the next.
    qarn::mme::VirtualMidiBackend backend;
    backend.SetInputDevices(c.inputs);
    ::testing::internal::CaptureStderr();
    const int value = c.lookUp(backend);
    // Fetching the text also ends the capture. GoogleTest allows one stderr capture at a time, so
    // each round must fetch before the next one starts.
    EXPECT_EQ(c.error, ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.expected, value);
  }
}

TEST(MidiDevices, TextsOfCodesAndCapabilities) {
  struct Case {
    unsigned code;
    std::string text;
  };
  // Codes without a name still give a text that carries the number, as 22, right after the named
  // 21, shows.
  for (const Case& c : std::vector<Case>{{4, "MMSYSERR_ALLOCATED device already allocated"},
                                         {21, "MMSYSERR_MOREDATA more data to be returned"},
                                         {22, "Unknown error code 22"},
                                         {68, "MIDIERR_NODEVICE port no longer connected"},
                                         {72, "Unknown error code 72"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.text, GetMidiErrorAsString(c.code));
  }
  // Here the look-up of the text itself fails, so the result names that failure,
  // MMSYSERR_BADERRNUM, along with the code asked for.
  EXPECT_EQ("MMSYSERR_BADERRNUM: Unknown error 500", GetMidiOutErrorText(500));
  EXPECT_FALSE(GetMidiOutErrorText(qarn::mme::kNoMemory).empty());

  qarn::mme::OutputDeviceCaps caps;
  // Windows numbers its technology values from 1, so 0 matches none, while 7 is MOD_SWSYNTH.
  caps.technology = 0;
  EXPECT_EQ("Unknown wTechnology value: 0", GetTechnologyAsString(caps));
  caps.technology = 7;
  caps.name = "Synth";
  const std::string report = GetMidiOutDevCapsAsString(caps);
  EXPECT_NE(std::string::npos, report.find("  Product Name: Synth\n"));
  EXPECT_NE(std::string::npos, report.find("  Type: MOD_SWSYNTH: Software synthesizer.\n"));
}

TEST(MidiDevices, SummaryNamesEveryOutputDeviceOrSaysThereIsNone) {
  qarn::mme::VirtualMidiBackend backend;
  backend.SetOutputDevices({});
  EXPECT_EQ("There are no available devices for midi output.", CreateMidiDeviceSummary(backend));
  backend.SetOutputDevices({"One", "Two"});
  const std::string summary = CreateMidiDeviceSummary(backend);
  // Position 0 means the summary must begin with this text; the checks with npos accept theirs
  // anywhere.
  EXPECT_EQ(0u, summary.find("Device info for 2 MIDI devices.\nMIDI device index: 0\n")) << summary;
  EXPECT_NE(std::string::npos, summary.find("MIDI device index: 1\n"));
  // Only devices 0 and 1 exist. A failed query for device 9 is written into the returned text
  // instead of being thrown.
  EXPECT_NE(std::string::npos, GetMidiOutDeviceInformation(9, backend)
                                   .find("Unable to retrieve device capabilities for midi device 9\nError reported: "
                                         "MMSYSERR_BADDEVICEID device ID out of range"));
}

TEST(MidiFailure, MessagesCarryCallCodeAndText) {
  // Code 0 is success, so the check returns quietly; 4 below makes it throw.
  EXPECT_NO_THROW(CheckMidiResult(0, "midiInOpen"));
  try {
    CheckMidiResult(4, "midiInOpen");
    FAIL() << "no exception";
  } catch (const MidiPortError& error) {
    // The space after the 4 belongs to the match: a message with code 40 would not pass.
    EXPECT_EQ(0u, std::string(error.what()).find("midiInOpen: 4 ")) << error.what();
  }

  // The capture has to exist before the throw, since the failure is logged on the way to the
  // exception.
  qarn::test::LogCapture log;
  EXPECT_THROW(ThrowMidiFailure("clock.cpp", 206, "timeSetEvent", ""), QarnMidiError);
  EXPECT_TRUE(log.Contains("[ERROR] clock.cpp line 206: timeSetEvent failed"));
  try {
    ThrowMidiErrorCode("f", 3, "", 7);
  } catch (const QarnMidiError& error) {
    // With no context the full stop follows the number directly; with "opening" a space and the
    // word come between them.
    EXPECT_STREQ("f line 3: Error 7.", error.what());
  }
  try {
    ThrowMidiErrorCode("f", 3, "opening", 7);
  } catch (const QarnMidiError& error) {
    EXPECT_STREQ("f line 3: Error 7 opening.", error.what());
  }
}

// The counter serves twice: its value counts note-ons, and its address is the callback target that
// CountMessage checks.
std::atomic<int> g_received{0};

void CountMessage(MidiInputPortWin32* port, const qarn::mme::InputMessage& message) {
  EXPECT_EQ(&g_received, port->GetCallbackTarget());
  // Only status 0x90, a note-on on the first channel, is counted.
  if (message.status == 0x90)
    ++g_received;
}

TEST(MidiInputPortWin32, DeliversOnlyBetweenStartAndKillIt) {
  qarn::mme::VirtualMidiBackend backend;
  backend.SetInputDevices({"Keyboard"});
  // The counter is global and keeps its value if the test is repeated in one process, so it starts
  // from 0 here.
  g_received = 0;
  MidiInputPortWin32 port(0, &CountMessage, &g_received, backend);
  EXPECT_EQ("Keyboard", port.GetDisplayName());

  backend.Inject(0, 0x90, 60, 100);
  // Without this wait a count of 0 would prove little, as a delivery could still be under way.
  backend.WaitForCallbacks();
  EXPECT_EQ(0, g_received.load());

  port.Start();
  backend.Inject(0, 0x90, 60, 100);
  backend.WaitForCallbacks();
  EXPECT_EQ(1, g_received.load());

  port.KillIt();
  // After KillIt the backend refuses the message outright, so there is no callback to wait for
  // before reading the count.
  EXPECT_FALSE(backend.Inject(0, 0x90, 60, 100));
  EXPECT_EQ(1, g_received.load());

  // The device is free again; opening it twice at once is refused.
  MidiInputPortWin32 again(0, &CountMessage, &g_received, backend);
  // The constructor itself opens the device: "again" holds it without a Start, and the second open
  // throws.
  EXPECT_THROW(MidiInputPortWin32(0, &CountMessage, &g_received, backend), MidiPortError);
  // An index with no device behind it does not throw in this two-argument form; the display name
  // tells instead.
  EXPECT_EQ("Not a valid input device.", MidiInputPortWin32(3, backend).GetDisplayName());
}

}  // namespace
