#pragma once
// The sound-effect library's two error types.

#include <exception>
#include <string>

namespace qarn::sfx {

// A user's audio file failed to decode; priority is a severity word ("warning").
class CustomAudioException : public std::exception {
 public:
  CustomAudioException(const std::string& priority, const std::string& message)
      : m_priority(priority), m_message(message) {}
  std::string Priority() const { return m_priority; }
  std::string Message() const { return m_message; }
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_priority;
  std::string m_message;
};

}  // namespace qarn::sfx

namespace qarn::audio {

struct SfxException : public std::exception {
  explicit SfxException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

}  // namespace qarn::audio
