#include "app/osc/dispatch/osc_command_dispatcher.h"

#include "app/osc/dispatch/osc_address.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace qarn::osc {

namespace {

constexpr float kDefaultFadeSeconds = 0.25f;
constexpr float kDefaultFadeLevel = 0.5f;

// Every remote number passes here: NaN, infinities and values beyond the int32 range
// are refused before any command uses them.
float checkedNumber(const OscParam& param) {
  const float value = param.toFloat32();
  (void)oscTruncateToInt32(value);
  return value;
}

// The loudest level a remote may ask for; anything above would hand the player a gain
// that blows the show's mix apart (700 dB is 10^35).
constexpr double kMaxLevelDb = 12.0;

// 10^(dB/20) as e^(dB·ln10/20): equal within a few ulps, at a fraction of pow's cost.
double decibelsToGain(double db) { return std::exp(db * 0.11512925464970229); }

// A level the handler can apply: at most +12 dB, finite once narrowed to float.
float checkedLevel(double db) {
  if (db > kMaxLevelDb) {
    throw std::runtime_error("OSC argument out of range.");
  }
  const auto level = static_cast<float>(decibelsToGain(db));
  if (!std::isfinite(level)) {
    throw std::runtime_error("OSC argument out of range.");
  }
  return level;
}

float levelFromDb(const OscParam& param) { return checkedLevel(oscTruncateToInt32(checkedNumber(param))); }

}  // namespace

double dbToGain(int db) { return decibelsToGain(db); }

OscCommandDispatcher::OscCommandDispatcher(std::unique_ptr<OscProcInterface> handler) : m_handler(std::move(handler)) {}

void OscCommandDispatcher::dispatch(const OscMessage& message) noexcept {
  if (!m_handler) {
    return;
  }
  try {
    run(message);
  } catch (const std::exception& e) {
    try {
      m_handler->reportError(e.what(), "Unable to process OSC command");
    } catch (...) {
      // A report that itself fails has nowhere further to go.
    }
  }
}

void OscCommandDispatcher::run(const OscMessage& message) {
  OscProcInterface& h = *m_handler;
  h.commandReceived(message);
  // Views into the datagram; each handler call gets its own strings.
  const OscAddressView a = OscAddressView::parse(message.address);
  const OscParams& args = message.params;
  const std::string_view action = a.action;
  using S = std::string;

  if (a.isSfx) {
    if (args.empty()) {
      if (action == "play") {
        h.playSfx(S(a.show), S(a.id));
      } else if (action == "stop") {
        if (a.id == "*") {
          h.stopAllSfx(S(a.show));
        } else {
          h.stopSfx(S(a.show), S(a.id));
        }
      }
    } else if (action == "fadeto" && args.size() >= 2) {
      // One argument is not enough: the duration is never guessed.
      const float level = levelFromDb(args[0]);
      const float milliseconds = checkedNumber(args[1]) * 1000.0f;
      h.fadeSfxTo(S(a.show), S(a.id), level, milliseconds);
    }
    return;
  }

  if (a.isEvent) {
    if (action != "advance" && action != "go") {
      throw std::runtime_error("Unknown command for OSC event command.");
    }
    h.advanceEvent(S(a.show), S(a.song), S(a.id));
    return;
  }

  if (action == "advance" || action == "go") {
    h.advance(S(a.show), S(a.song));
  } else if (action == "fadeout") {
    float seconds = kDefaultFadeSeconds;
    if (!args.empty() && args[0].isNumber()) {
      seconds = checkedNumber(args[0]);
    }
    h.fadeOut(S(a.show), S(a.song), seconds);
  } else if (action == "fadeto") {
    float seconds = kDefaultFadeSeconds;
    float level = kDefaultFadeLevel;
    if (args.size() == 2) {
      level = levelFromDb(args[0]);
      seconds = checkedNumber(args[1]);
    }
    h.fadeTo(S(a.show), S(a.song), seconds, level, false);
  } else if (action == "stop") {
    h.stop(S(a.show), S(a.song));
    // Stop means everything stops, effects of any show included.
    h.stopAllSfx(std::string());
  } else if (action == "play") {
    h.play(S(a.show), S(a.song));
  } else if (action == "pause") {
    h.pause(S(a.show), S(a.song));
  } else if (action == "volume") {
    float level = 1.0f;
    if (!args.empty() && args[0].isNumber()) {
      level = checkedLevel(checkedNumber(args[0]));
    }
    h.setVolume(level);
  }
}

}  // namespace qarn::osc
