#pragma once
// The command-line player: opens a show folder through the product's interface
// object, plays from a song (and bar) to the song's end, for a number of seconds, or
// until playback rests (a caesura), prints the banner's reports as text lines and
// can capture every MIDI event sent, from the load of the run's song (which sends the
// instruments the mix chooses) to the end.
//
// Fast mode drives the MIDI clock by a manual timer as fast as the engine fills its
// buffers, so the captured times are the ideal ones. Fast mode and capturing play on
// the virtual MIDI backend (QARN_MIDI_BACKEND=virtual is set when the variable is
// unset), which records what is sent only while such a run plays; otherwise the
// process's backend plays, in real time. The show folder is never written: a run
// plays a copy of it.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class MidiPlayer;

namespace qarn::play {

struct PlayOptions {
  std::string showFolder;
  std::optional<std::string> song;
  std::optional<std::string> fromBar;
  std::optional<double> seconds;
  bool fast = false;
  std::optional<std::string> capturePath;
  bool audio = false;  // play the songs' pre-rendered audio instead of MIDI
  bool help = false;   // --help: print the usage, nothing else is read
};

// One MIDI event as sent: microseconds from the first clock (in real time from the
// first event sent after Play; what the song's load and a seek sent before Play is at
// 0), port and bytes.
struct CapturedMidiEvent {
  int64_t timeUs = 0;
  unsigned port = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// Playing without --seconds in fast mode stops after this much song time (an
// unlimited vamp would loop for ever).
inline constexpr double kFastModeDefaultSeconds = 3600.0;

// Parses the arguments after the program name; std::invalid_argument with the reason.
// "--help" (or "-h") stops the parse: the rest is not read and no show is needed.
PlayOptions ParsePlayArguments(const std::vector<std::string>& arguments);
std::string PlayUsage();

struct PlayResult {
  int exitCode = 0;
  std::vector<CapturedMidiEvent> captured;
  // Why the run ended: "end of song", "time limit", "resting" (paused at a caesura).
  std::string endReason;
};

// Plays as the options say; reports go to `out`, errors to `err`. A capture file is
// written (through a temporary file) when asked for. The show folder is never
// written: the run plays a copy in a temporary folder of its own.
PlayResult RunPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

// Fast mode's pacing: returns once the output's queue thread has filled every free
// buffer of the ring (at most 2 seconds), as it has in real time before each clock.
void WaitForFullRing(MidiPlayer& player);

// The banner's flow-control report as a line a reader understands: "flow control
// vamp 3", "flow control skip" (a fermata or skip region), "flow control caesura",
// "flow control cleared" (nothing holds, or the banner clears it), or "waiting for
// the pickup beat 2".
std::string FlowControlLine(const std::string& text, int count);

// "time_us,port,status,data1,data2" lines.
std::string FormatCapture(const std::vector<CapturedMidiEvent>& events);

}  // namespace qarn::play
