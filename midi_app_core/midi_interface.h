#pragma once
// The Interface of MIDI shows: it opens the show's score archive as a decipher
// stream, keeps the MIDI player's has-conduct-beat flag in step with the learned
// MIDI commands and forwards a few MIDI-only operations to the MIDI player.
//
// Abstract: a derived interface supplies the player (GetPlayer, GetMidiPlayer).

#include <memory>
#include <string>

#include "player_core/interface.h"

class MidiPlayer;

namespace qarn_sec {
class CipherStream;
}

class MidiInterface : public Interface {
 public:
  // Opens the score archive (a show without one gets an empty, failed stream).
  MidiInterface(const std::string& showDirectory, const std::string& settingsDirectory);
  ~MidiInterface() override;

  // The score archive, plain or enciphered: its first 16 bytes are a header that
  // readers skip, then the tar archive. The interface keeps ownership.
  qarn_sec::CipherStream* GetScoreTar() override;
  void SetMidiSource(int index) override;

  void AllNotesOff();
  void SetHighSpeed();

 protected:
  virtual MidiPlayer& GetMidiPlayer() = 0;

 private:
  std::unique_ptr<qarn_sec::CipherStream> m_scoreTar;
};
