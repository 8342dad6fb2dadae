#pragma once
// The show data: every song of the show in numeric song-number order ("2" before
// "10"), read from and written to a ".showdata" file.
//
// File: the magic "QARNSHOW", the format version (two bytes), the song count (u32),
// then each song (see SongData::WriteBinary), little-endian, nothing after.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/song_data.h"
#include "kit/numeric_string_compare.h"
#include "kit/ptr_map.h"

namespace qarn_midi {

class ShowData {
 public:
  using SongMap = kit::ptr_map<std::string, SongData, kit::NumericStringCompare>;
  static constexpr std::string_view magic = "QARNSHOW";
  // The newest format this program reads and the one it writes.
  static const cmn::FileVersion current_version;

  // An empty show, for builders.
  ShowData() = default;
  // Reads the file (deciphered through the content codec with the key path). Throws
  // kit::IoError when it cannot be read and qarn::core::FileFormatError, naming the
  // file, when its content is broken or a song cannot be played.
  ShowData(const std::string& showDataPath, const std::string& keyPath);
  ShowData(const ShowData& other);
  ShowData& operator=(const ShowData& other);
  ShowData(ShowData&&) = default;
  ShowData& operator=(ShowData&&) = default;

  // Reads plain content; `source` names it in errors.
  static ShowData FromBytes(std::string_view plain, const std::string& source);
  std::string ToBytes() const;
  // Writes the file through a temporary file and a rename, enciphered through the
  // content codec with the key path.
  void Save(const std::string& path, const std::string& keyPath) const;

  // The song, found by GetActualSongNumber; throws std::out_of_range
  // "No song data for song number <n>" for an unknown song.
  const SongData& GetSongData(const std::string& songNumber) const;
  bool SongExists(const std::string& songNumber) const;
  // The show's own spelling of a song number: the number itself when it is a song,
  // otherwise the song that matches ignoring letter case and leading zeros ("010a"
  // finds "10A"). Throws std::out_of_range for an unknown song.
  std::string GetActualSongNumber(const std::string& songNumber) const;

  const SongMap& GetSongs() const { return m_songs; }
  std::vector<std::string> GetSongNumbers() const;
  std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() const;
  uint16_t GetTicksPerQuarterNote(const std::string& songNumber) const;
  const std::string& GetPath() const { return m_path; }
  // The format the show was read in (current_version for a show built here).
  const cmn::FileVersion& GetFileVersion() const { return m_fileVersion; }
  void SetFileVersion(const cmn::FileVersion& version) { m_fileVersion = version; }

  // Throws std::invalid_argument when the song number exists.
  void AddSong(SongData song);

  friend bool operator==(const ShowData& a, const ShowData& b);

 private:
  const SongData* FindSong(const std::string& songNumber) const;

  std::string m_path;
  cmn::FileVersion m_fileVersion = current_version;
  SongMap m_songs;
};

}  // namespace qarn_midi
