#pragma once
// Effect commands on the process-wide effect controller, through a facade made when
// the handler is: bound to the controller that exists then, or to nothing (then play
// answers 0 and stop does nothing).

#include "app/osc/player/osc_effect_player.h"
#include "sfx/sfx_player_controller.h"

namespace qarn {

class SfxControllerEffectPlayer : public OscEffectPlayer {
 public:
  SfxControllerEffectPlayer() = default;

  std::uint64_t play(const std::string& key) override { return m_controller.play(key); }
  void stop(const std::string& key) override { m_controller.stop(key); }
  void stopAll() override { m_controller.stop(); }

 private:
  audio::SfxPlayerController m_controller;
};

}  // namespace qarn
