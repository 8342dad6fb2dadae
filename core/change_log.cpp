/*
 * Turns a production's log into the bytes of its stored file and back, and works out the volume in
 * force at a tick. Reading runs from the path constructor through the content codec into
 * FromBytes; both saves serialise with SaveToVector and pass the result back through the codec.
 * The content carries no field labels, so FromBytes and SaveToVector must handle the same fields
 * in the same order.
 */
#include "core/change_log.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/content_codec.h"
#include "kit/format.h"
#include "kit/path.h"

namespace CL {

namespace bin = qarn::core::bin;
using qarn::core::BinaryReader;

const cmn::FileVersion ChangeLog::current_file_version{1, 0};

ChangeLog::ChangeLog(const std::string& path, const std::string& keyPath) {
  const std::string plain = qarn::core::ReadContentFile(path, qarn::core::ContentKind::ChangeLog, keyPath);
  *this = FromBytes(plain, path);
  m_path = path;
  // Set after the assignment, which replaces every member and brings an empty key path with it.
  m_keyPath = keyPath;
}

// Songs and effects sit behind unique_ptr, so each is cloned. A new member must be added to the
// list by hand, or copies silently get its default.
ChangeLog::ChangeLog(const ChangeLog& other)
    : m_path(other.m_path),
      m_keyPath(other.m_keyPath),
      m_fileVersion(other.m_fileVersion),
      m_version(other.m_version),
      m_updateTime(other.m_updateTime),
      m_customerName(other.m_customerName),
      m_showName(other.m_showName),
      m_networks(other.m_networks),
      m_outputPaths(other.m_outputPaths) {
  for (const auto& [number, log] : other.m_songLogs)
    m_songLogs.emplace(number, std::make_unique<SongLog>(*log));
  for (const auto& effect : other.m_soundEffects)
    m_soundEffects.push_back(std::make_unique<Sfx>(*effect));
}

ChangeLog& ChangeLog::operator=(const ChangeLog& other) {
  if (this != &other) {
    // Cloning happens aside, so an exception leaves this log unchanged. The move then replaces the
    // retired storage too, with the copy's empty list.
    ChangeLog copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ChangeLog ChangeLog::FromBytes(std::string_view plain, const std::string& source) {
  BinaryReader in(plain, source);
  if (in.Remaining() < magic.size() || in.Bytes(magic.size(), "magic") != magic) {
    throw qarn::core::FileFormatError(source + ": not a change log file");
  }
  // Read in its own statement, because C++ leaves the order of evaluating two arguments open and
  // each read advances the same offset.
  const uint8_t major = in.U8("file version");
  const cmn::FileVersion fileVersion(major, in.U8("file version"));
  // Only the major number decides: 1.3 is read, while 0.9 and 2.0 are refused.
  if (fileVersion.GetMajor() != current_file_version.GetMajor()) {
    throw ChangeLogVersionError(source + ": change log format " + fileVersion.GetAsString() +
                                " is not supported by this program (it reads " + current_file_version.GetAsString() +
                                ")");
  }
  ChangeLog log;
  log.m_fileVersion = fileVersion;
  const uint16_t logMajor = in.U16("log version");
  log.m_version = cmn::QARNVersion(logMajor, in.U16("log version"));
  log.m_updateTime = in.I64("update time");
  log.m_customerName = in.String("customer name");
  log.m_showName = in.String("show name");
  // A song log is at least its two texts, its state and sequence count.
  const uint32_t songCount = in.Count(10, "song logs");
  for (uint32_t i = 0; i < songCount; ++i) {
    SongLog song = SongLog::ReadBinary(in, fileVersion);
    // Checked by hand, as emplace would quietly keep the first log and drop this one.
    if (log.m_songLogs.count(song.GetSongNumber()) != 0) {
      in.Fail(kit::format("song %s has two logs", song.GetSongNumber().c_str()));
    }
    const std::string number = song.GetSongNumber();
    log.m_songLogs.emplace(number, std::make_unique<SongLog>(std::move(song)));
  }
  const uint32_t networkCount = in.Count(20, "networks");
  for (uint32_t i = 0; i < networkCount; ++i)
    log.m_networks.push_back(NetworkPath::ReadBinary(in));
  const uint32_t pathCount = in.Count(16, "output paths");
  for (uint32_t i = 0; i < pathCount; ++i) {
    OutputPath path = OutputPath::ReadBinary(in);
    if (!log.m_outputPaths.emplace(path.Id(), path).second) {
      in.Fail("output path " + path.Id() + " appears twice");
    }
  }
  const uint32_t effectCount = in.Count(cmn::QarnEvent::min_binary_size, "sound effects");
  for (uint32_t i = 0; i < effectCount; ++i) {
    log.m_soundEffects.push_back(std::make_unique<Sfx>(Sfx::ReadBinary(in, fileVersion)));
  }
  if (!in.AtEnd())
    in.Fail(kit::format("%zu unexpected bytes after the end", in.Remaining()));
  log.m_path = source;
  return log;
}

std::string ChangeLog::SaveToVector() const {
  std::ostringstream out;
  out.write(magic.data(), static_cast<std::streamsize>(magic.size()));
  // The current format is written even for a log read in another minor format, matching the
  // version handed to the songs and effects below.
  bin::WriteU8(out, current_file_version.GetMajor());
  bin::WriteU8(out, current_file_version.GetMinor());
  bin::WriteU16(out, m_version.GetMajor());
  bin::WriteU16(out, m_version.GetMinor());
  bin::WriteI64(out, m_updateTime);
  bin::WriteString(out, m_customerName);
  bin::WriteString(out, m_showName);
  bin::WriteCount(out, m_songLogs.size());
  for (const auto& [number, log] : m_songLogs)
    log->WriteBinary(out, current_file_version);
  bin::WriteCount(out, m_networks.size());
  for (const auto& network : m_networks)
    network.WriteBinary(out);
  bin::WriteCount(out, m_outputPaths.size());
  for (const auto& [id, path] : m_outputPaths)
    path.WriteBinary(out);
  bin::WriteCount(out, m_soundEffects.size());
  for (const auto& effect : m_soundEffects)
    effect->WriteBinary(out, current_file_version);
  return std::move(out).str();
}

std::string ChangeLog::PathForVersion_() const {
  if (m_path.empty())
    throw std::invalid_argument("cannot save a change log that has no file name");
  // At version 1.5, Main-1.4.logdata gives the stem Main-1.4, cut at its last dash to Main, and so
  // Main-1.5.logdata. A stem without a dash is kept whole.
  std::string stem = kit::path::basename_no_ext(m_path);
  const auto dash = stem.rfind('-');
  if (dash != std::string::npos)
    stem.resize(dash);
  return kit::path::Join(kit::path::dirname(m_path), stem + "-" + m_version.GetAsString() + ".logdata");
}

std::string ChangeLog::Save(const std::string& path) {
  const std::string target = path.empty() ? PathForVersion_() : path;
  qarn::core::WriteContentFile(target, qarn::core::ContentKind::ChangeLog, m_keyPath, SaveToVector());
  // Reached only after the write succeeded, so a failed save leaves the log tied to its earlier
  // file.
  m_path = target;
  return target;
}

std::string ChangeLog::SaveAsNewVersion() {
  const cmn::QARNVersion wanted = m_version;
  try {
    while (true) {
      const std::string target = PathForVersion_();
      // The write itself claims the name, with no separate existence test. The content is
      // serialised again on each pass because it holds the version: if 1.4 and 1.5 exist, a log at
      // 1.4 is stored as 1.6.
      if (qarn::core::WriteNewContentFile(target, qarn::core::ContentKind::ChangeLog, m_keyPath, SaveToVector())) {
        m_path = target;
        return target;
      }
      // Another save has the number: the next one, as if that save had been seen first.
      // One byte per number in a file name: 255 has no next.
      if (m_version.GetMinor() >= 255)
        throw std::runtime_error("No further version number is available for this log.");
      m_version.SetMinor(static_cast<uint16_t>(m_version.GetMinor() + 1));
    }
  } catch (...) {
    m_version = wanted;
    throw;
  }
}

const SongLog& ChangeLog::GetSongLog(const std::string& songNumber) const {
  const auto found = m_songLogs.find(songNumber);
  if (found == m_songLogs.end())
    throw std::out_of_range("No change log for song number " + songNumber);
  return *found->second;
}

SongLog& ChangeLog::GetSongLog(const std::string& songNumber) {
  return const_cast<SongLog&>(static_cast<const ChangeLog&>(*this).GetSongLog(songNumber));
}

void ChangeLog::SetSongLog(SongLog log) {
  // Taken first: an assignment evaluates its right side before its left, so the index would
  // otherwise read a log already moved from.
  const std::string number = log.GetSongNumber();
  m_songLogs[number] = std::make_unique<SongLog>(std::move(log));
}

namespace {

// The gain an OSC cue sets, or a negative value when the cue sets none.
double GainOfCue(const std::string& message) {
  std::istringstream words(message);
  std::string address;
  words >> address;
  if (address == "/qarn/volume") {
    double db = 0.0;
    // No usable level means 0 dB, a gain of 1.0; -6 dB gives 10^-0.3, about 0.50.
    if (!(words >> db) || !std::isfinite(db))
      db = 0.0;
    return std::pow(10.0, db / 20.0);
  }
  if (address == "/qarn/fadeto") {
    double db = 0.0;
    // Unlike a volume cue, a fade without a level sets nothing, so the search goes on to earlier
    // cues.
    if (!(words >> db) || !std::isfinite(db))
      return -1.0;
    // Cut towards zero: -6.9 counts as -6 dB.
    return std::pow(10.0, std::trunc(db) / 20.0);
  }
  // Silence is a real gain, which is why only a negative value can mean none.
  if (address == "/qarn/fadeout")
    return 0.0;
  return -1.0;
}

}  // namespace

double ChangeLog::VolumeAtTick(const std::string& songNumber, uint32_t tick) const {
  const auto found = m_songLogs.find(songNumber);
  if (found == m_songLogs.end())
    return 1.0;
  const auto& cues = found->second->GetOscs();
  // Walks back from the last cue at or before the tick; i is one past the cue read, so the
  // unsigned index stops at 0. With "/qarn/volume -20" at tick 0 and an unrelated cue at 480, tick
  // 500 passes over the second and returns 0.1. A fade counts at its target level from its own
  // tick.
  for (size_t i = cues.UpperBound(tick); i > 0; --i) {
    const double gain = GainOfCue(cues[i - 1].osc_properties().Message());
    if (gain >= 0.0)
      return gain;
  }
  return 1.0;
}

bool operator==(const ChangeLog& a, const ChangeLog& b) {
  // Content only: path, key path, file format and retired storage do not count. The size tests let
  // the loops below step through both logs together.
  if (a.m_version != b.m_version || a.m_updateTime != b.m_updateTime || a.m_customerName != b.m_customerName ||
      a.m_showName != b.m_showName || a.m_networks != b.m_networks || a.m_outputPaths != b.m_outputPaths ||
      a.m_songLogs.size() != b.m_songLogs.size() || a.m_soundEffects.size() != b.m_soundEffects.size()) {
    return false;
  }
  for (auto ia = a.m_songLogs.begin(), ib = b.m_songLogs.begin(); ia != a.m_songLogs.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(*ia->second == *ib->second))
      return false;
  }
  for (size_t i = 0; i < a.m_soundEffects.size(); ++i) {
    if (!(*a.m_soundEffects[i] == *b.m_soundEffects[i]))
      return false;
  }
  return true;
}

}  // namespace CL
