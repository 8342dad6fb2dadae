#pragma once
// Records the lines the engine logs while it is in scope, for tests that check a
// warning was (or was not) written.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/cout_buffer.h"

namespace qarn::test {

class LogCapture {
 public:
  LogCapture() {
    m_previous = kit::SetLineSink([this](std::string_view line) {
      std::scoped_lock lock(m_mutex);
      m_lines.emplace_back(line);
    });
  }
  ~LogCapture() { kit::SetLineSink(std::move(m_previous)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::scoped_lock lock(m_mutex);
    return m_lines;
  }
  // How many lines contain the text.
  size_t Count(std::string_view text) const {
    std::scoped_lock lock(m_mutex);
    size_t count = 0;
    for (const auto& line : m_lines) {
      if (line.find(text) != std::string::npos)
        ++count;
    }
    return count;
  }
  bool Contains(std::string_view text) const { return Count(text) > 0; }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  kit::LineSink m_previous;
};

}  // namespace qarn::test
