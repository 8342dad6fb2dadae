#pragma once
// A tiny song for stream tests, and helpers to read what the streams put into buffers.
//
// 480 ticks per quarter, four bars of 4/4 with a bars-and-beats entry on every beat
// (bar b starts at (b - 1) × 1920). Tracks:
//   0 "Keys"  (channel 1, range 36..96, default program 1): program 5 and volume 100
//             at 0, note 60 held from 0 to 3840, note 64 from 1920 to 2400, volume
//             80 at 2880;
//   2 "Pad"   (channel 3): note 50 from 0 to 1900, its last event;
//   9 "Drums" (channel 10): note 36 on every beat, released half a beat later.
// Notes end by note-off messages, or by note-ons of velocity 0 as most files end them.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/song_data.h"
#include "kit/format.h"
#include "midi/receiver_state.h"
#include "midi/tests/memory_midi_buffer.h"
#include "midi/tests/song_fixture.h"

inline qarn_midi::SongData BuildStreamSong(bool velocityZeroEnds = false) {
  const uint8_t off = velocityZeroEnds ? 0x90 : 0x80;
  qarn_midi::SongData song("1", "Opening", 480);
  song.SetTimeline(SongFixture(4).timeline);

  qarn_midi::VoiceTrack keys(0, "Keys", 1, 0);
  keys.SetNoteRange(36, 96);
  keys.AddEvent({0, 0xC0, 5, 0});
  keys.AddEvent({0, 0xB0, 7, 100});
  keys.AddEvent({0, 0x90, 60, 100});
  keys.AddEvent({1920, 0x90, 64, 90});
  keys.AddEvent({2400, off, 64, 0});
  keys.AddEvent({2880, 0xB0, 7, 80});
  keys.AddEvent({3840, off, 60, 0});
  song.AddTrack(std::move(keys));

  qarn_midi::VoiceTrack pad(2, "Pad", 0, 2);
  pad.AddEvent({0, 0x92, 50, 80});
  pad.AddEvent({1900, static_cast<uint8_t>(off | 2), 50, 0});
  song.AddTrack(std::move(pad));

  qarn_midi::VoiceTrack drums(9, "Drums", 0, 9);
  for (uint32_t beat = 0; beat < 16; ++beat) {
    drums.AddEvent({beat * 480, 0x99, 36, 100});
    drums.AddEvent({beat * 480 + 240, static_cast<uint8_t>(off | 9), 36, 0});
  }
  song.AddTrack(std::move(drums));
  return song;
}

// "90 60 100": status in hex, data bytes in decimal.
inline std::string Text(const qarn_midi::VoiceEvent& event) {
  return kit::format("%02X %d %d", event.GetStatus(), event.GetData1(), event.GetData2());
}

inline std::vector<std::string> Texts(const std::vector<qarn_midi::VoiceEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events)
    texts.push_back(Text(event));
  return texts;
}

// What the receivers hold from the buffers a test has sent, kept in the output's
// record (ReceiverState) as the output keeps it: a buffer being filled learns the
// record, its own reset and its events so far; Send applies the buffer once it is done.
class SentRecord : public ReceiverSource {
 public:
  void ExpectedReceivers(MidiBuffer& current, ReceiverState& out) override {
    Size(current);
    out = record;
    if (current.PeekShouldSendAllNotesOff())
      out.ApplyAllNotesOff();
    out.ApplyBuffer(current);
  }
  void Send(MidiBuffer& buffer) {
    Size(buffer);
    if (buffer.PeekShouldSendAllNotesOff())
      record.ApplyAllNotesOff();
    record.ApplyBuffer(buffer);
  }
  // A new run: nothing is known.
  void Forget() { record.Forget(); }

  ReceiverState record;

 private:
  void Size(MidiBuffer& buffer) {
    if (record.GetPortCount() != buffer.GetPortCount())
      record = ReceiverState(buffer.GetPortCount());
  }
};

// The record Fill sends into; a test starts it afresh for each new stream.
inline SentRecord& Receivers() {
  static SentRecord receivers;
  return receivers;
}

// Runs one fill into a fresh buffer, sends it into the record and returns what it
// received on port 0, after checking that every event is a valid voice message.
template <typename Filler>
std::vector<qarn_midi::VoiceEvent> Fill(Filler fill, size_t capacity = 4096) {
  MemoryMidiBuffer buffer(1, capacity);
  buffer.SetReceiverSource(&Receivers());
  fill(buffer);
  Receivers().Send(buffer);
  for (const auto& event : buffer.Events()) {
    EXPECT_TRUE(event.IsValidVoiceEvent()) << Text(event);
  }
  return buffer.Events();
}

// Which notes a receiver would hold after the events: note-on with velocity
// starts, note-off (or velocity 0) stops, controller 123 stops the channel. A key
// struck again while it sounds is counted: a receiver that counts note-ons holds it on.
struct SoundingNotes {
  std::set<std::pair<int, int>> held;  // (channel, note)
  int struckWhileSounding = 0;

  void Play(const std::vector<qarn_midi::VoiceEvent>& events) {
    for (const auto& event : events) {
      const int kind = event.GetStatus() & 0xF0;
      const int channel = event.GetStatus() & 0x0F;
      if (kind == 0x90 && event.GetData2() > 0) {
        struckWhileSounding += held.emplace(channel, event.GetData1()).second ? 0 : 1;
      } else if (kind == 0x80 || kind == 0x90) {
        held.erase({channel, event.GetData1()});
      } else if (kind == 0xB0 && event.GetData1() == 123) {
        std::erase_if(held, [channel](const auto& entry) { return entry.first == channel; });
      }
    }
  }
};
