#include "midi/midi_queue_thread.h"

#include <exception>
#include <string>

#include "core/notify/gui_dispatcher.h"
#include "core/qarn_log_exception.h"
#include "kit/cout_buffer.h"
#include "kit/thread_names.h"
#include "midi/all_notes_off.h"
#include "midi/midi_buffer.h"
#include "midi/midi_output.h"
#include "midi/midi_thread_manager.h"
#include "platform/mme/thread_priority.h"

namespace {

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown exception.";
  }
}

}  // namespace

MidiQueueThread::MidiQueueThread(MidiOutput& output, MidiThreadManager& manager)
    : m_output(output), m_manager(manager) {
  m_thread = std::thread([this] { Entry_(); });
}

MidiQueueThread::~MidiQueueThread() { Join(); }

void MidiQueueThread::Exit() {
  m_exit.store(true);
  {
    std::scoped_lock lock(m_manager.mutex);
    m_manager.exit = true;
  }
  m_manager.wakeCondition.notify_all();
  // A disarm waiting for the thread to park stops waiting now.
  m_manager.parkCondition.notify_all();
}

void MidiQueueThread::Join() {
  if (m_joined.load())
    return;
  Exit();
  // The thread may be waiting for any of them to be sent; nothing will send now.
  for (int index = 0; index < MidiOutput::kRingSize; ++index) {
    if (MidiBuffer* buffer = m_output.GetRingBuffer(index)) {
      buffer->SetHasData(false);
    }
  }
  if (m_thread.joinable())
    m_thread.join();
  m_joined.store(true);
}

void MidiQueueThread::Entry_() {
  if (const int error = qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest); error != 0) {
    kit::CoutBuffer out;
    out << "Unable to SetThreadPriority of midi clock. dwError = " << error << kit::endl;
  }
  kit::threadNames.SetNameOfCurrentThread("midi_queue_run");
  try {
    Run();
  } catch (...) {
    QarnLogCurrentException(__FILE__, __LINE__);
  }
  {
    std::scoped_lock lock(m_manager.mutex);
    m_manager.queueParked = true;
  }
  m_manager.parkCondition.notify_all();
}

void MidiQueueThread::Run() {
  // Whether the previous fill failed too: a run of failures is reported once.
  bool failing = false;
  while (ShouldRun()) {
    m_output.QueueWaitForPlayback();
    if (!ShouldRun())
      return;
    MidiBuffer& buffer = m_output.GetFillBuffer();
    buffer.WaitUntilNeedsData();
    if (!ShouldRun())
      return;
    if (!m_output.QueueShouldFill())
      continue;
    try {
      m_output.DoFillMidiBufferCallback(buffer, false);
      failing = false;
    } catch (...) {
      FillFailed_(buffer, !failing);
      failing = true;
    }
    m_output.IncrementFillBufferIndex();
  }
}

void MidiQueueThread::FillFailed_(MidiBuffer& buffer, bool firstOfRun) {
  if (firstOfRun) {
    QarnLogCurrentException(__FILE__, __LINE__);
    notify::guiDispatcher.SendUnrecoverablePlaybackError("MIDI playback error: " + CurrentExceptionText());
  }
  // The clock of the failed buffer still comes: it goes out without music, keeps the
  // position of the clock before it and starts no click. The first of a run of
  // failures silences every port, since the note-offs of what sounds may have been
  // lost with it.
  unsigned int tick = 0;
  const int previous = (m_output.GetFillBufferIndex() + MidiOutput::kRingSize - 1) % MidiOutput::kRingSize;
  if (MidiBuffer* before = m_output.GetRingBuffer(previous))
    tick = before->GetTickIndex();
  // The buffer is still the filler's (it holds no data), so no lock is needed.
  buffer.Reset();
  buffer.SetTickIndex(tick);
  buffer.SetClockNumber(-1);
  if (firstOfRun)
    AddAllNotesOffOnEveryPort(buffer);
  else
    buffer.DoneAddingEventsToBuffer();
  buffer.SetHasData(true);
}
