#pragma once
// Line logging. A CoutBuffer collects one line; kit::endl hands the finished line to
// the line logger, which writes whole lines so threads never interleave inside one.
// Warnings begin "WARNING: ".
//
// Not for the real-time paths (MIDI clock step, audio output threads): writing a
// line takes a mutex and may block on standard output.

#include <functional>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace kit {

// Receives each finished line (without a trailing line break). The default sink
// writes the line and a line break to standard output and flushes.
using LineSink = std::function<void(std::string_view line)>;

// Replaces the sink and returns the previous one; an empty sink restores the default.
LineSink SetLineSink(LineSink sink);

// Hands one finished line to the sink.
void WriteLine(std::string_view line);

// Writes one line and a line break to standard error in a single write, so lines of
// threads that report at once never run into each other.
void WriteErrorLine(std::string_view line);

class CoutBuffer {
 public:
  CoutBuffer() = default;
  CoutBuffer(const CoutBuffer&) = delete;
  CoutBuffer& operator=(const CoutBuffer&) = delete;
  // A line left unfinished is still written, so nothing said is lost.
  ~CoutBuffer();

  template <typename T>
  CoutBuffer& operator<<(const T& value) {
    m_stream << value;
    return *this;
  }
  CoutBuffer& operator<<(CoutBuffer& (*manipulator)(CoutBuffer&)) { return manipulator(*this); }
  CoutBuffer& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    m_stream << manipulator;
    return *this;
  }
  CoutBuffer& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    m_stream << manipulator;
    return *this;
  }

  // Writes what has been collected as one line and starts a new one.
  void Flush();
  std::string str() const { return m_stream.str(); }
  std::ostream& stream() { return m_stream; }

 private:
  std::ostringstream m_stream;
};

// Ends the current line of a CoutBuffer and writes it.
CoutBuffer& endl(CoutBuffer& buffer);

}  // namespace kit
