/*
 * Moves caller-owned headers through an output stream and back. Out sends a header at once or
 * parks it in m_paused until Restart or Stop; a sent header then goes to m_withheld or straight to
 * PostDone_, which records it as in flight and posts it to the callback thread. There Deliver
 * clears the queued mark and calls "done". Close clears all three lists instead, so their headers
 * return without a callback.
 */
#include "platform/mme/midi_stream_out.h"

#include <algorithm>
#include <atomic>

#include "platform/mme/callback_gate.h"

namespace qarn::mme {

namespace {

// Starts at 1 because 0 in a header means "prepared for no stream". Ids are not reused, so a
// header prepared for a closed stream is not mistaken for one of a later stream.
std::atomic<std::uint64_t> nextStreamId{1};

}  // namespace

// What the callback thread reaches: the gate, the callback and the headers whose
// "done" is on its way. Outlives the stream while items for it wait.
class MidiStreamOut::Shared : public CallbackThread::Target {
 public:
  explicit Shared(DoneCallback done) : m_done(std::move(done)) { m_inFlight.reserve(64); }

  void Deliver(const CallbackThread::Item& item) override {
    gate.Run(item.epoch, [&] {
      {
        // The lock covers only the list and the queued mark. It ends before m_done runs, and the
        // mark is already cleared, so the callback can pass the same header to Out again.
        std::scoped_lock lock(m_mutex);
        auto found = std::find(m_inFlight.begin(), m_inFlight.end(), item.header);
        if (found == m_inFlight.end()) {
          return;  // the stream was closed meanwhile
        }
        m_inFlight.erase(found);
        item.header->m_queued = false;
      }
      if (m_done) {
        m_done(*item.header);
      }
    });
  }

  void Add(StreamHeader* header) {
    std::scoped_lock lock(m_mutex);
    m_inFlight.push_back(header);
  }

  // Gives every header on its way back to the caller without a "done".
  void Forget() {
    std::scoped_lock lock(m_mutex);
    for (StreamHeader* header : m_inFlight) {
      header->m_queued = false;
    }
    m_inFlight.clear();
  }

  CallbackGate gate;

 private:
  const DoneCallback m_done;
  // Guards m_inFlight. Add and Forget take it while the stream's own lock is held, so code holding
  // it must not take the stream's lock.
  std::mutex m_mutex;
  std::vector<StreamHeader*> m_inFlight;
};

MidiStreamOut::MidiStreamOut(unsigned device, CallbackThread& callbacks, DoneCallback done)
    : m_device(device),
      m_id(nextStreamId++),
      m_callbacks(callbacks),
      m_shared(std::make_shared<Shared>(std::move(done))) {
  m_paused.reserve(16);
  m_withheld.reserve(16);
}

// Release_ cannot be dispatched to a derived class from here, so derived destructors call
// CloseAndWait_ while their part still exists.
MidiStreamOut::~MidiStreamOut() { m_shared->gate.CloseAndWait(); }

Result MidiStreamOut::Prepare(StreamHeader& header) {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  if (header.m_queued) {
    return kStillPlaying;
  }
  header.m_preparedStream = m_id;
  return kNoError;
}

Result MidiStreamOut::Unprepare(StreamHeader& header) {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  if (header.m_preparedStream != m_id) {
    return kNoError;
  }
  if (header.m_queued) {
    return kStillPlaying;
  }
  header.m_preparedStream = 0;
  return kNoError;
}

Result MidiStreamOut::CheckEvents_(const StreamHeader& header) {
  // An empty header passes, even with null data. Of 20 bytes, 8 remain after the first event, so
  // that length is refused; 24 bytes are read at offsets 0 and 12.
  if (header.bytesUsed % kStreamEventBytes != 0 || (header.bytesUsed > 0 && header.data == nullptr)) {
    return kInvalidParameter;
  }
  for (std::uint32_t at = 0; at < header.bytesUsed; at += kStreamEventBytes) {
    if (EventType(ReadStreamEvent(header.data + at).event) & kEventFlagLong) {
      return kInvalidParameter;
    }
  }
  return kNoError;
}

Result MidiStreamOut::Out(StreamHeader& header) {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  if (header.m_preparedStream != m_id) {
    return kUnprepared;
  }
  if (header.m_queued) {
    return kStillPlaying;
  }
  if (const Result checked = CheckEvents_(header); checked != kNoError) {
    return checked;
  }
  header.m_queued = true;
  if (!m_running) {
    m_paused.push_back(&header);
    return kNoError;
  }
  if (const Result sent = Send_(header); sent != kNoError) {
    // The caller gets the failure as the result and no "done", so the header must be free again at
    // once.
    header.m_queued = false;
    return sent;
  }
  if (WithholdDone_()) {
    m_withheld.push_back(&header);
  } else {
    PostDone_(header);
  }
  return kNoError;
}

Result MidiStreamOut::Restart() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_running = true;
  Result result = kNoError;
  for (StreamHeader* header : m_paused) {
    // A header that cannot be sent still comes back, so the caller never waits on it.
    const Result sent = Send_(*header);
    // Keeps the first failure as the result while the remaining headers are still sent.
    if (result == kNoError) {
      result = sent;
    }
    if (sent == kNoError && WithholdDone_()) {
      m_withheld.push_back(header);
    } else {
      PostDone_(*header);
    }
  }
  m_paused.clear();
  return result;
}

Result MidiStreamOut::Stop() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_running = false;
  for (StreamHeader* header : m_paused) {
    PostDone_(*header);
  }
  m_paused.clear();
  return kNoError;
}

Result MidiStreamOut::Close() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_closed = true;
  m_running = false;
  // The gate closes before the lists are emptied, so no new "done" starts meanwhile. A Deliver
  // already past the gate either took its header out before Forget or finds it gone and returns.
  m_shared->gate.Close();
  Release_();
  for (StreamHeader* header : m_paused) {
    header->m_queued = false;
  }
  for (StreamHeader* header : m_withheld) {
    header->m_queued = false;
  }
  m_paused.clear();
  m_withheld.clear();
  m_shared->Forget();
  return kNoError;
}

void MidiStreamOut::ReleaseWithheld_() {
  std::scoped_lock lock(m_mutex);
  // After Close the list is empty, so a late call posts nothing.
  for (StreamHeader* header : m_withheld) {
    PostDone_(*header);
  }
  m_withheld.clear();
}

void MidiStreamOut::CloseAndWait_() {
  Close();
  m_shared->gate.CloseAndWait();
}

void MidiStreamOut::PostDone_(StreamHeader& header) {
  // Must come before Post: the callback thread could otherwise look for the header before it is
  // listed and drop its "done".
  m_shared->Add(&header);
  CallbackThread::Item item;
  item.target = m_shared;
  item.header = &header;
  m_callbacks.Post(std::move(item));
}

}  // namespace qarn::mme
