/*
 * Keeps a show's songs in a map keyed by song number and turns them into file content and back.
 * Loading runs from ReadContentFile to FromBytes, which checks the header and lets
 * SongData::ReadBinary take each song in turn from one shared reader. Saving checks the songs, has
 * ToBytes build the whole content in memory and hands it to WriteContentFile. Lookups by song
 * number end in FindSong, so they agree on which spellings match.
 */
#include "core/show_data.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "core/content_codec.h"
#include "kit/format.h"

namespace qarn_midi {

namespace bin = qarn::core::bin;
using qarn::core::BinaryReader;

// FromBytes wants an equal major number, so raising it shuts out the files written before; raising
// the minor number does not.
const cmn::FileVersion ShowData::current_version{1, 0};

namespace {

// Lower case, leading zeros of every digit run dropped.
std::string LooseSongNumber(std::string_view number) {
  // "010a" gives "10a" and "A007" gives "a7".
  std::string loose;
  bool inDigits = false;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    // A zero is dropped only when another digit follows, so "000" still gives "0". The skip leaves
    // inDigits false, so the next zero of the run is tested in the same way.
    if (digit && !inDigits && c == '0' && i + 1 < number.size() &&
        std::isdigit(static_cast<unsigned char>(number[i + 1]))) {
      continue;
    }
    inDigits = digit;
    loose.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return loose;
}

}  // namespace

ShowData::ShowData(const std::string& showDataPath, const std::string& keyPath) {
  const std::string plain = qarn::core::ReadContentFile(showDataPath, qarn::core::ContentKind::ShowData, keyPath);
  *this = FromBytes(plain, showDataPath);
  m_path = showDataPath;
}

// The map owns its songs through unique pointers, so each song is cloned by hand. A new member
// must be added here too, or copies lose it.
ShowData::ShowData(const ShowData& other) : m_path(other.m_path), m_fileVersion(other.m_fileVersion) {
  for (const auto& [number, song] : other.m_songs)
    m_songs.emplace(number, std::make_unique<SongData>(*song));
}

ShowData& ShowData::operator=(const ShowData& other) {
  if (this != &other) {
    // The copy is finished before anything here changes, so an exception while copying leaves this
    // show whole. References got earlier from GetSongData dangle afterwards.
    ShowData copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ShowData ShowData::FromBytes(std::string_view plain, const std::string& source) {
  BinaryReader in(plain, source);
  // The length is tested first so that content shorter than the eight bytes of the magic gets this
  // same error.
  if (in.Remaining() < magic.size() || in.Bytes(magic.size(), "magic") != magic) {
    throw qarn::core::FileFormatError(source + ": not a show data file");
  }
  // Read in a statement of its own: two reads within one argument list could run in either order
  // and swap major and minor.
  const uint8_t major = in.U8("format version");
  const cmn::FileVersion version(major, in.U8("format version"));
  // The minor number is not compared: with 1.0 current, 1.3 is read and 2.0 refused.
  if (version.GetMajor() != current_version.GetMajor()) {
    in.Fail("show data format " + version.GetAsString() + " is not supported (this program reads " +
            current_version.GetAsString() + ")");
  }
  ShowData show;
  show.m_fileVersion = version;
  // A song is at least its two texts, its fixed fields and six empty sequences.
  const uint32_t count = in.Count(8 + 18 + 6 * 5 + 4, "songs");
  for (uint32_t i = 0; i < count; ++i) {
    SongData song = SongData::ReadBinary(in, version);
    if (show.m_songs.count(song.GetSongNumber()) != 0) {
      in.Fail(kit::format("song %s appears twice", song.GetSongNumber().c_str()));
    }
    // GetSongNumber returns a reference into the song, so the key is copied out before the song is
    // moved from.
    const std::string number = song.GetSongNumber();
    show.m_songs.emplace(number, std::make_unique<SongData>(std::move(song)));
  }
  if (!in.AtEnd())
    in.Fail(kit::format("%zu unexpected bytes after the last song", in.Remaining()));
  show.m_path = source;
  return show;
}

// Writes the layout FromBytes reads, songs in map order. The header carries current_version,
// whatever m_fileVersion says.
std::string ShowData::ToBytes() const {
  std::ostringstream out;
  out.write(magic.data(), static_cast<std::streamsize>(magic.size()));
  bin::WriteU8(out, current_version.GetMajor());
  bin::WriteU8(out, current_version.GetMinor());
  bin::WriteCount(out, m_songs.size());
  for (const auto& [number, song] : m_songs)
    song->WriteBinary(out, current_version);
  return std::move(out).str();
}

void ShowData::Save(const std::string& path, const std::string& keyPath) const {
  // Every song is checked before the file is touched, so a refusal leaves an existing file as it
  // was. SongData::ReadBinary applies the same check, so a song let through here would make the
  // file unreadable.
  for (const auto& [number, song] : m_songs) {
    const std::string reason = song->FindUnplayableReason();
    if (!reason.empty()) {
      throw std::invalid_argument(
          kit::format("cannot save %s: song %s cannot be played: %s", path.c_str(), number.c_str(), reason.c_str()));
    }
  }
  qarn::core::WriteContentFile(path, qarn::core::ContentKind::ShowData, keyPath, ToBytes());
}

const SongData* ShowData::FindSong(const std::string& songNumber) const {
  const auto exact = m_songs.find(songNumber);
  if (exact != m_songs.end())
    return exact->second.get();
  // Only a miss in the map pays for this walk over all songs. If several songs match loosely, the
  // first in map order wins.
  const std::string loose = LooseSongNumber(songNumber);
  for (const auto& [number, song] : m_songs) {
    if (LooseSongNumber(number) == loose)
      return song.get();
  }
  return nullptr;
}

const SongData& ShowData::GetSongData(const std::string& songNumber) const {
  const SongData* song = FindSong(songNumber);
  if (song == nullptr)
    throw std::out_of_range("No song data for song number " + songNumber);
  return *song;
}

bool ShowData::SongExists(const std::string& songNumber) const { return FindSong(songNumber) != nullptr; }

std::string ShowData::GetActualSongNumber(const std::string& songNumber) const {
  return GetSongData(songNumber).GetSongNumber();
}

std::vector<std::string> ShowData::GetSongNumbers() const {
  std::vector<std::string> numbers;
  numbers.reserve(m_songs.size());
  for (const auto& entry : m_songs)
    numbers.push_back(entry.first);
  return numbers;
}

std::map<std::string, std::string, kit::NumericStringCompare> ShowData::GetSongNamesBySongNumber() const {
  std::map<std::string, std::string, kit::NumericStringCompare> names;
  for (const auto& [number, song] : m_songs)
    names.emplace(number, song->GetSongName());
  return names;
}

uint16_t ShowData::GetTicksPerQuarterNote(const std::string& songNumber) const {
  return GetSongData(songNumber).GetTicksPerQuarterNote();
}

// Duplicates are judged by the map's own comparison, not by LooseSongNumber. Playability is not
// checked here; a song that cannot be played is accepted and stops Save later.
void ShowData::AddSong(SongData song) {
  if (m_songs.count(song.GetSongNumber()) != 0) {
    throw std::invalid_argument("the show already has song " + song.GetSongNumber());
  }
  const std::string number = song.GetSongNumber();
  m_songs.emplace(number, std::make_unique<SongData>(std::move(song)));
}

bool operator==(const ShowData& a, const ShowData& b) {
  // The loop below tests only the end of a's map, so the sizes must be equal before it. Path and
  // file version take no part in equality.
  if (a.m_songs.size() != b.m_songs.size())
    return false;
  for (auto ia = a.m_songs.begin(), ib = b.m_songs.begin(); ia != a.m_songs.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(*ia->second == *ib->second))
      return false;
  }
  return true;
}

}  // namespace qarn_midi
