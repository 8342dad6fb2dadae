#pragma once
// The interface object for shows played from pre-rendered audio: it finds the song
// audio files ("<number> <title>.cvd" in the show folder's "data" folder), checks
// them against the show data, creates the AudioPlayer and loads the first song.
// No program of the system constructs it; a host that loads the library does.

#include <map>
#include <memory>
#include <string>

#include "corvane/audio_player.h"
#include "kit/numeric_string_compare.h"
#include "player_core/interface.h"

class AudioInterface : public Interface {
 public:
  // MP3NoMatchError when a song file's number is not a song of the show data;
  // InterfaceError when the data folder holds no song audio at all.
  AudioInterface(const std::string& showDirectory, const std::string& settingsDirectory, bool flag);
  ~AudioInterface() override;

  std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() override;
  unsigned GetCurrentStartTickIndex() override;

  void SetAttaccaState(std::string songNumber, unsigned char state);
  void ThrowIfThreadExceptions();
  void PrintLast20();
  AudioPlayer& GetAudioPlayer() { return *m_player; }

 protected:
  Player& GetPlayer() override { return *m_player; }

 private:
  std::unique_ptr<AudioPlayer> m_player;
  std::map<std::string, std::string, kit::NumericStringCompare> m_songNames;
  AudioPlayer::SongFiles m_songFiles;
};
