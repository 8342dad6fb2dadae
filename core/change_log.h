#pragma once
// The production's change log: its version and update time, customer and show names,
// one song log per song in numeric song-number order, OSC network destinations,
// output paths and the show-wide sound-effect instances. Read from and written to a
// ".logdata" file.
//
// File: the magic "QARNLOG1", the file format version (two bytes), the log version
// (two u16), the update time (i64 seconds since 1970), customer and show names, the
// song logs, networks, output paths and effect instances, little-endian, each list
// preceded by its u32 count, nothing after.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_properties.h"
#include "core/events.h"
#include "core/song_log.h"
#include "core/versions.h"
#include "kit/numeric_string_compare.h"
#include "kit/ptr_map.h"

namespace CL {

// A change log written by a newer program, in a format this one cannot read.
class ChangeLogVersionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ChangeLog {
 public:
  using SongLogMap = kit::ptr_map<std::string, SongLog, kit::NumericStringCompare>;
  using SfxVector = std::vector<std::unique_ptr<Sfx>>;
  using OutputPathMap = std::map<std::string, OutputPath>;
  static constexpr std::string_view magic = "QARNLOG1";
  static const cmn::FileVersion current_file_version;

  // An empty change log, for builders.
  ChangeLog() = default;
  // Reads the file (deciphered through the content codec with the key path). Throws
  // kit::IoError when it cannot be read, ChangeLogVersionError for a newer format and
  // qarn::core::FileFormatError, naming the file, for broken content.
  ChangeLog(const std::string& path, const std::string& keyPath);
  ChangeLog(const ChangeLog& other);
  ChangeLog& operator=(const ChangeLog& other);
  ChangeLog(ChangeLog&&) = default;
  ChangeLog& operator=(ChangeLog&&) = default;

  // Reads plain content; `source` names it in errors.
  static ChangeLog FromBytes(std::string_view plain, const std::string& source);
  // The plain content, as Save would write it before enciphering.
  std::string SaveToVector() const;

  // Writes the log through a temporary file and a rename, enciphered through the
  // content codec with the key path, and returns the path written. An empty path
  // saves beside the file the log came from, named after its version:
  // "<stem>-<major>.<minor>.logdata". The log then belongs to the written file.
  std::string Save(const std::string& path = {});
  // Saves beside the file the log came from as a new file, never over one: named after
  // the log's version when no file has that name, else after the next minor version of
  // the same major that no file has, also when another program saves in the same
  // moment. The log takes the version its file got (and keeps its version when the
  // save fails). Throws std::runtime_error "No further version number is available for
  // this log." when the minor number would pass 255.
  std::string SaveAsNewVersion();

  const std::string& GetPath() const { return m_path; }
  const std::string& GetKeyPath() const { return m_keyPath; }
  void SetKeyPath(std::string keyPath) { m_keyPath = std::move(keyPath); }

  // The format the log was read in (current_file_version for a log built here). A
  // newer minor format is read, but saving would drop what this program cannot read.
  const cmn::FileVersion& GetFileVersion() const { return m_fileVersion; }
  void SetFileVersion(const cmn::FileVersion& version) { m_fileVersion = version; }

  const cmn::QARNVersion& GetVersion() const { return m_version; }
  cmn::QARNVersion& GetVersion() { return m_version; }
  void SetVersion(const cmn::QARNVersion& version) { m_version = version; }
  // Seconds since 1970; set by whoever edits the log, not by saving.
  int64_t GetUpdateTime() const { return m_updateTime; }
  void SetUpdateTime(int64_t seconds) { m_updateTime = seconds; }
  const std::string& GetCustomerName() const { return m_customerName; }
  const std::string& GetShowName() const { return m_showName; }
  void SetCustomerName(std::string name) { m_customerName = std::move(name); }
  void SetShowName(std::string name) { m_showName = std::move(name); }

  // Throws std::out_of_range "No change log for song number <n>" for an unknown song.
  const SongLog& GetSongLog(const std::string& songNumber) const;
  SongLog& GetSongLog(const std::string& songNumber);
  bool HasSongLog(const std::string& songNumber) const { return m_songLogs.count(songNumber) != 0; }
  const SongLogMap& GetSongLogs() const { return m_songLogs; }
  SongLogMap& GetSongLogs() { return m_songLogs; }
  // Adds or replaces the song's log.
  void SetSongLog(SongLog log);

  const NetworkPathVectorT& GetNetworks() const { return m_networks; }
  void SetNetworks(NetworkPathVectorT networks) { m_networks = std::move(networks); }
  const OutputPathMap& GetOutputPaths() const { return m_outputPaths; }
  // Adds the path, or replaces the one with the same id.
  void SetOutputPath(const OutputPath& path) { m_outputPaths[path.Id()] = path; }
  void DeleteOutputPath(const std::string& id) { m_outputPaths.erase(id); }
  // The show-wide sound-effect instances, in stored order.
  const SfxVector& GetSoundEffects() const { return m_soundEffects; }
  SfxVector& GetSoundEffects() { return m_soundEffects; }
  void AddSoundEffect(const Sfx& effect) { m_soundEffects.push_back(std::make_unique<Sfx>(effect)); }

  // The volume the song's OSC cues set at the tick: the last "/qarn/volume <dB>"
  // (no level: 0 dB), "/qarn/fadeto <dB> ..." (whole dB) or "/qarn/fadeout" cue at or
  // before the tick, as a gain 10^(dB/20); 1.0 before the first such cue and for a
  // song without a log.
  double VolumeAtTick(const std::string& songNumber, uint32_t tick) const;

  // Storage that an edit replaced while readers may still point into it (the change-log
  // editor's retired sequences and effect instances). It lives as long as the log, or
  // until released; copies of the log do not share it.
  void RetainRetired(std::shared_ptr<const void> storage) { m_retired.push_back(std::move(storage)); }
  void ReleaseRetired() { m_retired.clear(); }
  size_t GetRetiredCount() const { return m_retired.size(); }

  friend bool operator==(const ChangeLog& a, const ChangeLog& b);

 private:
  // "<stem>-<major>.<minor>.logdata" beside the file the log came from.
  std::string PathForVersion_() const;
  std::string m_path;
  std::string m_keyPath;
  cmn::FileVersion m_fileVersion = current_file_version;
  cmn::QARNVersion m_version;
  int64_t m_updateTime = 0;
  std::string m_customerName;
  std::string m_showName;
  SongLogMap m_songLogs;
  NetworkPathVectorT m_networks;
  OutputPathMap m_outputPaths;
  SfxVector m_soundEffects;
  std::vector<std::shared_ptr<const void>> m_retired;
};

}  // namespace CL
