#include "midi_app_core/midi_interface.h"

#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "core/qarn_log_exception.h"
#include "kit/cout_buffer.h"
#include "kit/path.h"
#include "midi_app_core/midi_player.h"
#include "security/key_file.h"
#include "security/two_fish_cipher_stream.h"

namespace {

// The show's content key when the show has a key file; a show without one can
// still have a plain score.
std::vector<std::uint8_t> ShowKey(const std::string& showDirectory) {
  const std::string keyPath = qarn_sec::KeyPathForShow(showDirectory);
  std::error_code error;
  if (!std::filesystem::exists(keyPath, error))
    return {};
  return qarn_sec::GetContentKeyRecord(keyPath)->GetKey();
}

}  // namespace

MidiInterface::MidiInterface(const std::string& showDirectory, const std::string& settingsDirectory)
    : Interface(showDirectory, settingsDirectory, false) {
  std::vector<std::uint8_t> key = ShowKey(GetShowDirectory());
  try {
    m_scoreTar = std::make_unique<qarn_sec::TwoFishCipherStream>(
        kit::path::Join(GetShowDirectory(), GetScoreFilename()), key, std::span<const std::uint8_t>());
  } catch (const std::exception& e) {
    // A damaged score costs the score only: the stream stays closed and empty (a
    // folder names no file), as for a show without a score.
    kit::WriteLine(std::string("The score cannot be read: ") + e.what());
    m_scoreTar = std::make_unique<qarn_sec::TwoFishCipherStream>(GetShowDirectory(), std::span<const std::uint8_t>(),
                                                                 std::span<const std::uint8_t>());
  }
  std::fill(key.begin(), key.end(), 0);
  notify::callbackDispatcher.AddCallback(this, notify::names::midiCommandLearned, [this] {
    try {
      GetMidiPlayer().SetHasConductBeat(GetHasConductBeat());
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  });
}

MidiInterface::~MidiInterface() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

qarn_sec::CipherStream* MidiInterface::GetScoreTar() { return m_scoreTar.get(); }

void MidiInterface::SetMidiSource(int index) {
  Interface::SetMidiSource(index);
  GetMidiPlayer().SetHasConductBeat(GetHasConductBeat());
}

void MidiInterface::AllNotesOff() { GetMidiPlayer().AllNotesOff(); }
void MidiInterface::SetHighSpeed() { GetMidiPlayer().SetHighSpeed(); }
