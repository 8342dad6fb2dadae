#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "midi/midi_message_dispatcher.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "testing/eventually.h"
#include "testing/recording_gui_observer.h"

namespace {

using Key = MidiMessageDispatcher::BindingKey;

// A dispatcher on a virtual input that the test plays into.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dispatcher.ConnectWithSourceIndex(0);
    m_dispatcher.Start();
  }
  void Play(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
    ASSERT_TRUE(m_backend.Inject(0, status, data1, data2));
    m_backend.WaitForCallbacks();
  }

  qarn::mme::VirtualMidiBackend m_backend;
  qarn::test::RecordingGuiObserver m_gui;
  MidiMessageDispatcher m_dispatcher{m_backend};
};

TEST_F(DispatcherTest, AcceptsOnlyLearnableMessagesOnTheirOwnChannel) {
  std::vector<std::string> fired;
  m_dispatcher.SetMidiBinding({0x90, 60}, [&] { fired.push_back("note"); });
  m_dispatcher.SetMidiBinding({0xB0, 7}, [&] { fired.push_back("controller"); });
  m_dispatcher.SetMidiBinding({0xC0, 5}, [&] { fired.push_back("program"); });
  struct Case {
    const char* name;
    MIDIMessage message;
    const char* fires;  // null: kept in the packet
  };
  const std::vector<Case> cases{
      {"note on", {0x90, 60, 1}, "note"},
      {"note on with velocity 0 is a note off", {0x90, 60, 0}, nullptr},
      {"note off", {0x80, 60, 64}, nullptr},
      {"same note on another channel", {0x91, 60, 100}, nullptr},
      {"controller at value 0", {0xB0, 7, 0}, "controller"},
      {"program change", {0xC0, 5, 0}, "program"},
      {"poly pressure", {0xA0, 60, 10}, nullptr},
      {"channel pressure", {0xD0, 60, 0}, nullptr},
      {"pitch bend", {0xE0, 60, 64}, nullptr},
      {"timing clock", {0xF8, 0, 0}, nullptr},
      {"active sensing", {0xFE, 0, 0}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    m_gui.Clear();
    m_dispatcher.PacketStart();
    Play(c.message.status, c.message.data1, c.message.data2);
    EXPECT_EQ(m_gui.Count(notify::GuiItem::MidiNotification), 1u);
    if (c.fires != nullptr) {
      EXPECT_EQ(fired, std::vector<std::string>{c.fires});
      EXPECT_EQ(m_dispatcher.GetPacketSize(), 0u);
    } else {
      EXPECT_TRUE(fired.empty());
      EXPECT_EQ(m_dispatcher.GetPacketSize(), 1u);
    }
  }
}

TEST_F(DispatcherTest, LearnRequestsCompleteInQueueOrderAndFireNothing) {
  std::vector<Key> learned;
  int play = 0;
  m_dispatcher.SetMidiBinding({0x90, 62}, [&] { ++play; });
  m_dispatcher.LearnMidiBindingNoAssign([&](const Key& key) { learned.push_back(key); });
  m_dispatcher.LearnMidiBinding([&] { ++play; }, [&](const Key& key) { learned.push_back(key); });
  EXPECT_TRUE(m_dispatcher.IsLearning());

  Play(0x90, 62, 0);   // velocity 0 teaches nothing
  Play(0x90, 62, 90);  // bound, but taken by the first request
  EXPECT_TRUE(m_dispatcher.IsLearning());
  Play(0xB3, 20, 127);  // second request binds it
  EXPECT_FALSE(m_dispatcher.IsLearning());
  EXPECT_EQ(learned, (std::vector<Key>{{0x90, 62}, {0xB3, 20}}));
  EXPECT_EQ(play, 0);

  Play(0x90, 62, 90);
  Play(0xB3, 20, 0);
  EXPECT_EQ(play, 2);
  m_dispatcher.RemoveMidiBinding({0xB3, 20});
  Play(0xB3, 20, 0);
  EXPECT_EQ(play, 2);
}

// A learn request withdrawn before its message leaves that message to the next request,
// and once none is left, to the bindings.
TEST_F(DispatcherTest, AWithdrawnLearnRequestTakesNoMessage) {
  std::vector<int> learned;
  int play = 0;
  m_dispatcher.SetMidiBinding({0x90, 62}, [&] { ++play; });
  const auto first = m_dispatcher.LearnMidiBindingNoAssign([&](const Key&) { learned.push_back(1); });
  const auto second = m_dispatcher.LearnMidiBinding([&] { ++play; }, [&](const Key&) { learned.push_back(2); });
  const auto third = m_dispatcher.LearnMidiBindingNoAssign([&](const Key&) { learned.push_back(3); });
  EXPECT_TRUE(m_dispatcher.CancelLearning(second));
  EXPECT_FALSE(m_dispatcher.CancelLearning(second));
  Play(0x90, 62, 90);
  EXPECT_TRUE(m_dispatcher.CancelLearning(third));
  EXPECT_FALSE(m_dispatcher.IsLearning());
  Play(0x90, 62, 90);
  Play(0xB3, 20, 127);  // the withdrawn binding's message binds nothing
  EXPECT_EQ(learned, std::vector<int>{1});
  EXPECT_EQ(play, 1);
  EXPECT_FALSE(m_dispatcher.CancelLearning(first));  // its message took it
  EXPECT_EQ(m_dispatcher.GetPacketSize(), 1u);
}

TEST_F(DispatcherTest, PacketIsBoundedAndForwardedWhole) {
  std::vector<std::vector<MIDIMessage>> forwarded;
  m_dispatcher.SetForwardingFunction([&](const std::vector<MIDIMessage>& packet) { forwarded.push_back(packet); });
  Play(0x80, 1, 0);
  // A device sending clock for a few seconds must not grow the packet.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(m_backend.Inject(0, 0xF8));
  }
  m_backend.WaitForCallbacks();
  EXPECT_EQ(m_dispatcher.GetPacketSize(), MidiMessageDispatcher::kPacketCapacity);
  EXPECT_EQ(m_dispatcher.GetDroppedPacketMessages(), 201u - MidiMessageDispatcher::kPacketCapacity);
  m_dispatcher.PacketEnd();
  ASSERT_EQ(forwarded.size(), 1u);
  ASSERT_EQ(forwarded[0].size(), MidiMessageDispatcher::kPacketCapacity);
  EXPECT_EQ(forwarded[0][0].status, 0x80);  // the packet keeps what came first
  EXPECT_EQ(m_dispatcher.GetPacketSize(), 0u);
  m_dispatcher.PacketEnd();
  EXPECT_TRUE(forwarded[1].empty());
}

TEST_F(DispatcherTest, ConnectionStateAndRememberedIndex) {
  m_backend.SetInputDevices({"Pedal", "Keyboard"});
  try {
    m_dispatcher.ConnectWithSourceIndex(7);
    FAIL();
  } catch (const MidiPortError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("midiInOpen: 2 ", 0), 0u) << e.what();
  }
  // The failed open kept the current port delivering.
  int fired = 0;
  m_dispatcher.SetMidiBinding({0x90, 60}, [&] { ++fired; });
  Play(0x90, 60, 1);
  EXPECT_EQ(fired, 1);

  m_dispatcher.ConnectWithSourceIndex(1);
  EXPECT_FALSE(m_backend.Inject(0, 0x90, 60, 1));  // the old port is closed
  m_dispatcher.Start();
  ASSERT_TRUE(m_backend.Inject(1, 0x90, 60, 1));
  m_backend.WaitForCallbacks();
  EXPECT_EQ(fired, 2);

  m_dispatcher.Disconnect();
  EXPECT_FALSE(m_dispatcher.GetIsConnected());
  EXPECT_EQ(m_dispatcher.GetPortIndex(), 1);
  EXPECT_FALSE(m_backend.Inject(1, 0x90, 60, 1));
  m_dispatcher.Disconnect();  // with no port: forgets the index
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(m_dispatcher.GetPortIndex(), 0);
  m_dispatcher.Start();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("MidiMessageDispatcher::GetPortIndex requested  without connection"), std::string::npos);
  EXPECT_NE(errors.find("MidiMessageDispatcher::Start called before ConnectWithSourceIndex"), std::string::npos);
}

TEST_F(DispatcherTest, DisconnectDoesNotWaitForACommandBlockedOnTheCallersLock) {
  // [GIVEN] a bound command that takes a lock the caller holds while disconnecting,
  // as a learn completion takes the command owner's lock.
  std::mutex callerLock;
  std::atomic<bool> entered{false};
  m_dispatcher.SetMidiBinding({0x90, 60}, [&] {
    entered = true;
    std::scoped_lock lock(callerLock);
  });
  std::unique_lock held(callerLock);
  ASSERT_TRUE(m_backend.Inject(0, 0x90, 60, 100));
  ASSERT_TRUE(qarn::test::Eventually([&] { return entered.load(); }));
  // [WHEN] the caller disconnects under that lock
  auto disconnected = std::async(std::launch::async, [&] { m_dispatcher.Disconnect(); });
  // [THEN] it returns without waiting for the command
  const bool returned = disconnected.wait_for(qarn::test::kDeadline) == std::future_status::ready;
  held.unlock();
  disconnected.wait();
  // The command still runs and takes callerLock: let it finish before the lock leaves
  // scope.
  m_backend.WaitForCallbacks();
  EXPECT_TRUE(returned) << "Disconnect waited for a delivery blocked on the caller's lock";
  EXPECT_FALSE(m_dispatcher.GetIsConnected());
}

TEST_F(DispatcherTest, DisplayCallbackMapListsBindingsInKeyOrder) {
  m_dispatcher.SetMidiBinding({0xB0, 7}, [] {});
  m_dispatcher.SetMidiBinding({0x90, 60}, [] {});
  std::ostringstream out;
  m_dispatcher.DisplayCallbackMap(out);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("\tStatus: 144 Data: 60 Callback: ", 0), 0u) << text;
  EXPECT_NE(text.find("\n\tStatus: 176 Data: 7 Callback: "), std::string::npos) << text;
}

}  // namespace
