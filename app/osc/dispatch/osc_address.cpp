#include "app/osc/dispatch/osc_address.h"

#include <stdexcept>

namespace qarn::osc {

namespace {

// The parts of the address split at '/' as a line reader splits at a delimiter: the
// leading empty part is kept, "//" gives an empty part, a trailing '/' adds none. So a
// part is the last one exactly when nothing follows it (or only its '/').
class AddressParts {
 public:
  explicit AddressParts(std::string_view address) : m_rest(address) {}
  bool done() const { return m_rest.empty(); }
  std::string_view next() {
    // Parts are a few bytes long: a plain loop beats a library search here.
    size_t slash = 0;
    while (slash < m_rest.size() && m_rest[slash] != '/') {
      ++slash;
    }
    const std::string_view part = m_rest.substr(0, slash);
    m_rest = slash == m_rest.size() ? std::string_view() : m_rest.substr(slash + 1);
    return part;
  }

 private:
  std::string_view m_rest;
};

}  // namespace

OscAddressView OscAddressView::parse(std::string_view address) {
  if (address.size() < 6) {
    throw std::runtime_error("OSC command is too short for processing.");
  }
  if (address.substr(0, 6) != "/qarn/") {
    throw std::runtime_error("OSC commands to QARN software must start with /qarn/");
  }
  OscAddressView result;
  AddressParts parts(address);
  parts.next();
  parts.next();
  // Fewer than three parts ("/qarn/") leave every field empty.
  while (!parts.done()) {
    const std::string_view part = parts.next();
    if (parts.done()) {
      result.action = part;
      break;
    }
    std::string_view* selector = nullptr;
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
  }
  return result;
}

OscAddress OscAddress::parse(std::string_view address) {
  const OscAddressView view = OscAddressView::parse(address);
  OscAddress result;
  result.show = view.show;
  result.song = view.song;
  result.id = view.id;
  result.action = view.action;
  result.isEvent = view.isEvent;
  result.isSfx = view.isSfx;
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
