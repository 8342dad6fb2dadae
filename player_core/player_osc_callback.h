#pragma once
// How the show control hands OSC cues to whoever sends them on the network. The
// executable implements it; the engine holds it by shared pointer.
//
// The engine calls only EnqueueEvent, on a playback thread while it holds its state
// lock, once per cue the playhead passes, earliest first: an implementation must
// take the cue and return without sending or blocking. ExecuteEvent is the
// implementation's own (sending a queued cue now). Delays are in milliseconds.

#include "core/events.h"

namespace qarn {

class PlayerOscCallback {
 public:
  PlayerOscCallback() = default;
  PlayerOscCallback(const PlayerOscCallback&) = default;
  PlayerOscCallback& operator=(const PlayerOscCallback&) = default;
  virtual ~PlayerOscCallback() = default;

  virtual void ExecuteEvent(const CL::Osc& cue, unsigned delayMilliseconds) = 0;
  virtual void EnqueueEvent(const CL::Osc& cue, unsigned delayMilliseconds) = 0;
  // The port cues go to when the cue's network does not name one.
  virtual void SetDefaultDestinationPort(unsigned short /*port*/) {}
};

}  // namespace qarn
