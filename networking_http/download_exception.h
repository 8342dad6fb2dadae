#pragma once
// The failures of a show download that the executable tells the user about.

#include <exception>
#include <string>

namespace qarn_download {

class DownloadException : public std::exception {
 public:
  explicit DownloadException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// The show belongs to another product than the caller expected; the message is the
// show's product type as text.
class ProductTypeException : public std::exception {
 public:
  explicit ProductTypeException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

}  // namespace qarn_download
