#include "app/osc/dispatch/osc_address.h"

#include <stdexcept>

namespace qarn::osc {

namespace {

// The parts of the address split at '/' as a line reader splits at a delimiter: the
// leading empty part is kept, "//" gives an empty part, a trailing '/' adds none.
class AddressParts {
 public:
  explicit AddressParts(std::string_view address) : m_rest(address) {
    m_count = 1;
    for (const char c : address) {
      m_count += c == '/' ? 1 : 0;
    }
    if (!address.empty() && address.back() == '/') {
      --m_count;
    }
  }
  size_t count() const { return m_count; }
  // The next part; call at most count() times.
  std::string_view next() {
    const size_t slash = m_rest.find('/');
    const std::string_view part = m_rest.substr(0, slash);
    m_rest = slash == std::string_view::npos ? std::string_view() : m_rest.substr(slash + 1);
    return part;
  }

 private:
  std::string_view m_rest;
  size_t m_count = 0;
};

}  // namespace

OscAddress OscAddress::parse(std::string_view address) {
  if (address.size() < 6) {
    throw std::runtime_error("OSC command is too short for processing.");
  }
  if (address.substr(0, 6) != "/qarn/") {
    throw std::runtime_error("OSC commands to QARN software must start with /qarn/");
  }
  OscAddress result;
  AddressParts parts(address);
  const size_t n = parts.count();
  if (n < 3) {
    return result;
  }
  parts.next();
  parts.next();
  for (size_t i = 2; i < n;) {
    const std::string_view part = parts.next();
    if (i + 1 == n) {
      result.action = part;
      break;
    }
    std::string* selector = nullptr;
    if (part == "show") {
      selector = &result.show;
    } else if (part == "song") {
      selector = &result.song;
    } else if (part == "event") {
      selector = &result.id;
      result.isEvent = true;
    } else if (part == "sfx") {
      selector = &result.id;
      result.isSfx = true;
    } else {
      throw std::runtime_error("Unknown OSC command part: " + std::string(part));
    }
    *selector = parts.next();
    i += 2;
  }
  return result;
}

std::string toOscToken(std::string_view name) {
  std::string token(name);
  for (char& c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 128) {
      c = '_';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else {
      switch (c) {
        case '#':
        case ',':
        case '*':
        case ' ':
        case '/':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
          c = '_';
          break;
        default:
          break;
      }
    }
  }
  return token;
}

}  // namespace qarn::osc
