/*
 * Supplies an effect player that is bound to nothing: stopping does nothing, so callers need no
 * null check.
 */
#include "app/osc/player/osc_effect_player.h"

namespace qarn {

namespace {

class UnboundEffectPlayer : public OscEffectPlayer {
 public:
  int play(const std::string&) override { return 0; }
  void stop(const std::string&) override {}
  void stopAll() override {}
};

}  // namespace

std::unique_ptr<OscEffectPlayer> makeUnboundEffectPlayer() { return std::make_unique<UnboundEffectPlayer>(); }

}  // namespace qarn
