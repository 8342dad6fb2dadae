#pragma once
// A plain port of this platform: no unique ids and no display name.

#include <mutex>
#include <string>

#include "midi/midi_port.h"

class MidiPortWin32 : public MidiPort {
 public:
  MidiPortWin32(unsigned char deviceIndex, bool /*unused*/) : MidiPort(deviceIndex) {}

  bool SetUniqueId(int) override { return true; }
  std::string GetDisplayName() override { return {}; }
  int GetUniqueId() override { return 0; }

 private:
  std::recursive_mutex m_mutex;
};
