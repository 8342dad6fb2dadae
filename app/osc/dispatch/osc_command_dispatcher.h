#pragma once
// Turns one received message into one call on the handler: parses the address,
// takes the arguments with their defaults and converts decibels to gains. It knows
// nothing of the player.

#include "app/osc/codec/osc_message.h"
#include "app/osc/dispatch/osc_proc_interface.h"

#include <memory>

namespace qarn::osc {

// 10 to the power dB / 20.
double dbToGain(int db);

class OscCommandDispatcher {
 public:
  // The handler may be empty; then nothing is dispatched.
  explicit OscCommandDispatcher(std::unique_ptr<OscProcInterface> handler);
  OscCommandDispatcher(const OscCommandDispatcher&) = delete;
  OscCommandDispatcher& operator=(const OscCommandDispatcher&) = delete;

  // Runs the command. Never throws: every failure, including a remote number that is
  // not finite or does not fit, or a level above +12 dB ("OSC argument out of
  // range."), goes to the handler's
  // reportError with the title "Unable to process OSC command", and nothing of that
  // command is applied.
  void dispatch(const OscMessage& message) noexcept;

  OscProcInterface* handler() const { return m_handler.get(); }

 private:
  void run(const OscMessage& message);

  std::unique_ptr<OscProcInterface> m_handler;
};

}  // namespace qarn::osc
