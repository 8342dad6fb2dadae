#pragma once
// An open MIDI output stream: headers of 12-byte events go out in the order given,
// and each comes back through the "done" callback once the stream no longer needs
// it. This class holds what every backend shares (header checks, pausing, the queue
// of headers, delivery of "done"); a backend supplies only the sending.
//
// Threads: the operations may be called from any thread. "done" runs on the
// backend's output callback thread (never the one that delivers input, see
// callback_thread.h), never on the caller's, and never while a lock of this stream
// is held, so it may call back into the stream.
//
// Closing: Close stops every "done" that has not started and returns without
// waiting, so it may be called under locks that a running "done" takes. After
// Close the stream touches no header again. Destroying the stream closes it and
// then waits for a "done" that is running, unless the destructor runs inside that
// very callback; so destroy it outside such locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mme/callback_thread.h"
#include "platform/mme/stream_header.h"

namespace qarn::mme {

class MidiStreamOut {
 public:
  using DoneCallback = std::function<void(StreamHeader& header)>;

  virtual ~MidiStreamOut();
  MidiStreamOut(const MidiStreamOut&) = delete;
  MidiStreamOut& operator=(const MidiStreamOut&) = delete;

  // Prepares a header for this stream (again is fine). kStillPlaying while the
  // header is queued anywhere.
  Result Prepare(StreamHeader& header);
  // kStillPlaying while this stream holds the header; a header not prepared for
  // this stream is left alone (kNoError).
  Result Unprepare(StreamHeader& header);

  // Queues a header. A stream starts paused: headers wait until Restart. Refused
  // without sending anything: kUnprepared (not prepared for this stream),
  // kStillPlaying (already queued), kInvalidParameter (no data, a length that is
  // not whole events, or a long event), kInvalidHandle (closed), or the device's
  // failure (kNoDevice).
  Result Out(StreamHeader& header);

  // Sends the headers waiting while paused and sends new ones at once.
  Result Restart();
  // Pauses and hands every header not yet sent back through "done", in order.
  Result Stop();
  // See the class comment. A second Close returns kInvalidHandle.
  Result Close();

  unsigned DeviceIndex() const { return m_device; }
  std::uint64_t Id() const { return m_id; }

 protected:
  MidiStreamOut(unsigned device, CallbackThread& callbacks, DoneCallback done);

  // Sends every event of the header to the device, at once. Called with the
  // stream's lock held; the header's events are already checked.
  virtual Result Send_(const StreamHeader& header) = 0;
  // Releases the device; called once, by Close, with the stream's lock held.
  virtual void Release_() {}
  // Whether a sent header's "done" is held back (a test switch of the virtual device).
  virtual bool WithholdDone_() const { return false; }

  // Posts "done" for every header held back by WithholdDone_.
  void ReleaseWithheld_();
  // For derived destructors: Close, then wait for a running "done".
  void CloseAndWait_();

 private:
  class Shared;
  static Result CheckEvents_(const StreamHeader& header);
  void PostDone_(StreamHeader& header);

  const unsigned m_device;
  const std::uint64_t m_id;
  CallbackThread& m_callbacks;
  std::shared_ptr<Shared> m_shared;

  std::mutex m_mutex;  // guards what follows; never held while "done" runs
  bool m_closed = false;
  bool m_running = false;
  std::vector<StreamHeader*> m_paused;    // queued while paused, in order
  std::vector<StreamHeader*> m_withheld;  // sent, "done" held back
};

}  // namespace qarn::mme
