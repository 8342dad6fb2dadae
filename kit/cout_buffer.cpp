/*
 * Carries finished lines from a CoutBuffer through WriteLine to one shared sink, or to standard
 * output while none is set, with one mutex guarding its replacement and its calls.
 */
#include "kit/cout_buffer.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kit {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LineSink& Sink() {
  static LineSink sink;
  return sink;
}

void WriteToStdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

LineSink SetLineSink(LineSink sink) {
  std::scoped_lock lock(SinkMutex());
  LineSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void WriteLine(std::string_view line) {
  std::scoped_lock lock(SinkMutex());
  if (Sink()) {
    // Runs with the mutex held, so a sink must not call WriteLine or SetLineSink itself.
    Sink()(line);
  } else {
    WriteToStdout(line);
  }
}

void WriteErrorLine(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

CoutBuffer::~CoutBuffer() {
  // The position is 0 again after a Flush, so an ended line gets no empty one behind it.
  if (m_stream.tellp() > 0) {
    try {
      Flush();
    } catch (...) {
      // A destructor must not throw; the line is lost only if the sink itself fails.
    }
  }
}

void CoutBuffer::Flush() {
  WriteLine(m_stream.str());
  m_stream.str(std::string());
  // str() leaves error flags as they are; still set, they would block later insertions.
  m_stream.clear();
}

CoutBuffer& endl(CoutBuffer& buffer) {
  buffer.Flush();
  return buffer;
}

}  // namespace kit
