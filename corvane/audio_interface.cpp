/*
 * Builds a playable show from its folder: the constructor indexes the song files by number, checks
 * them against the show data, creates the player and loads the first song. After that the methods
 * pass their work to the player or return the collected names.
 */
#include "corvane/audio_interface.h"

#include <vector>

#include "kit/files.h"
#include "kit/path.h"

AudioInterface::AudioInterface(const std::string& showDirectory, const std::string& settingsDirectory, bool flag)
    : Interface(showDirectory, settingsDirectory, flag) {
  SetVersionTarget(2);
  Initialize();
  for (const std::string& name : kit::listdir(kit::path::Join(showDirectory, "data"))) {
    // Byte for byte: the upper-case extension is not a song file.
    if (kit::path::extension(name) != ".cvd")
      continue;
    // "12 My Song.cvd" splits into "12", "My" and "Song.cvd"; the first piece becomes the key and
    // the others, joined again with spaces, give the title "My Song".
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
      const size_t space = name.find(' ', start);
      pieces.push_back(name.substr(start, space == std::string::npos ? std::string::npos : space - start));
      if (space == std::string::npos)
        break;
      start = space + 1;
    }
    std::string title;
    if (pieces.size() > 1) {
      std::string rest;
      for (size_t i = 1; i < pieces.size(); ++i)
        rest += (i > 1 ? " " : "") + pieces[i];
      title = kit::path::basename_no_ext(rest);
    }
    m_songNames[pieces.front()] = title;
    m_songFiles[pieces.front()] = name;
  }
  const auto known = GetShowData().GetSongNamesBySongNumber();
  for (const auto& [song, file] : m_songFiles) {
    if (!known.contains(song))
      throw MP3NoMatchError("No midi data found for song number " + song);
  }
  // This check must precede the load below, which reads the first map entry; an empty map has
  // none.
  if (m_songFiles.empty())
    throw InterfaceError("No song audio files in the show's data folder.");
  m_player = std::make_unique<AudioPlayer>(showDirectory, GetShowData(), m_songFiles, GetConstructionFlag());
  EnableMidiCommands();
  m_player->LoadSong(m_songFiles.begin()->first);
}

AudioInterface::~AudioInterface() {
  // MIDI commands are switched off while the player still exists, before anything they could reach
  // is cleared.
  DisableMidiCommands();
  m_songFiles.clear();
  m_songNames.clear();
  m_player.reset();
}

std::map<std::string, std::string, kit::NumericStringCompare> AudioInterface::GetSongNamesBySongNumber() {
  return m_songNames;
}

unsigned AudioInterface::GetCurrentStartTickIndex() { return m_player->GetCurrentStartTickIndex(); }

void AudioInterface::SetAttaccaState(std::string songNumber, unsigned char state) {
  m_player->SetAttaccaState(songNumber, state);
}

void AudioInterface::ThrowIfThreadExceptions() { m_player->ThrowIfThreadExceptions(); }

void AudioInterface::PrintLast20() { m_player->PrintLast20(); }
