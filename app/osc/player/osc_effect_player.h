#pragma once
// The few effect operations remote commands need: play one effect by key, stop one,
// stop all. The program binds it to the process-wide effect controller.

#include <cstdint>
#include <string>

namespace qarn {

class OscEffectPlayer {
 public:
  OscEffectPlayer() = default;
  OscEffectPlayer(const OscEffectPlayer&) = delete;
  OscEffectPlayer& operator=(const OscEffectPlayer&) = delete;
  virtual ~OscEffectPlayer() = default;

  // The player id of the started effect, 0 when nothing was played.
  virtual std::uint64_t play(const std::string& key) = 0;
  virtual void stop(const std::string& key) = 0;
  virtual void stopAll() = 0;
};

}  // namespace qarn
