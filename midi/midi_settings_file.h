#pragma once
// The two binary settings files of the MIDI library: the command settings (learned
// commands and the chosen input source) and the time-code settings.
//
// Layout: unsigned little-endian integers, no padding; a string is a u8 length and
// that many bytes. Each file starts with a 20-byte header string naming its kind.
//
//   command settings:   header "MidiCommandsSettings", u8 source state (1 = a
//                       source was chosen), u32 device index, u16 record count,
//                       then per record u8 command id, status, channel, data; then,
//                       when a source is chosen and its name known, the source's name
//                       as a string. Device indices shift when a device is unplugged,
//                       so the name is what a source is matched by; a file without it
//                       (written before names were kept) is read by its index, and
//                       readers that do not know the name ignore it.
//   time-code settings: header "MidiTimeCodeSettings", u8 active, u8 has output
//                       port, u32 output port index, u8 frame rate.
//
// The readers parse a stream that throws on a short read (std::ios_base::failure),
// which ReadSettingsFile gives as SettingsFileEndsEarly; a foreign header fails with
// QarnMidiError "Unrecognized command settings file.". Files are written whole, to a temporary
// file in the same folder that then replaces the old one, so a failed save (full
// disk, crash) leaves the previous settings in place.

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/keep_file.h"
#include "midi/frame_rate.h"
#include "midi/learned_command.h"
#include "midi/qarn_midi_error.h"

namespace midi_settings {

inline constexpr const char* kCommandSettingsHeader = "MidiCommandsSettings";
inline constexpr const char* kTimeCodeSettingsHeader = "MidiTimeCodeSettings";

void WriteU8(std::ostream& out, uint8_t value);
void WriteU16(std::ostream& out, uint16_t value);
void WriteU32(std::ostream& out, uint32_t value);
uint8_t ReadU8(std::istream& in);
uint16_t ReadU16(std::istream& in);
uint32_t ReadU32(std::istream& in);
// A string of 256 bytes or more throws std::length_error
// "String length is limited to 256 characters".
void WriteString(std::ostream& out, const std::string& text);
std::string ReadString(std::istream& in);
void WriteLearnedCommand(std::ostream& out, const midi_commands::LearnedCommand& command);
midi_commands::LearnedCommand ReadLearnedCommand(std::istream& in);

struct CommandSettings {
  uint8_t sourceState = 0;  // 1 when an input source was chosen
  uint32_t sourceIndex = 0;
  // The chosen source's name; empty in a file that holds only its index.
  std::string sourceName;
  // Ascending command id when written; a reader keeps file order.
  std::vector<midi_commands::LearnedCommand> commands;
  // Records the reader left out (not written).
  unsigned skippedRecords = 0;
};

// Every record is read before anything is returned. A record that names no defined
// command or no learnable message (a damaged or foreign file) is skipped with a
// warning and counted, so one bad byte cannot stop a show from loading.
CommandSettings ReadCommandSettings(std::istream& in);
void WriteCommandSettings(std::ostream& out, const CommandSettings& settings);

struct TimeCodeSettings {
  bool active = false;
  bool hasOutputPort = false;
  uint32_t outputPortIndex = 0;
  FrameRate frameRate = kDefaultFrameRate;
};

// Fills `settings` field by field as they are read, so the fields before a short
// read are kept. A frame-rate byte above 3 is taken as is; the owner decides.
void ReadTimeCodeSettings(std::istream& in, TimeCodeSettings& settings);
void WriteTimeCodeSettings(std::ostream& out, const TimeCodeSettings& settings);

// A settings file that ends before the settings it should hold: cut short.
class SettingsFileEndsEarly : public QarnMidiError {
 public:
  using QarnMidiError::QarnMidiError;
};

// Whether a folder stands at `path`: nothing can be read there, and no save may replace it.
bool IsFolder(const std::string& path);
// What stands in the settings file's place when it is no file (qarn::core::NotAFileAt):
// "a folder", "a link that leads round in a loop", "something other than a file" (a
// device, a pipe, a link to one); empty for a file or nothing.
std::string NotAFile(const std::string& path);
// Runs `read` on the file opened in binary mode with exceptions on for the fail and
// bad states; a read past the file's end throws SettingsFileEndsEarly. A file that cannot
// be opened, or a folder, throws kit::IoError with the reason.
void ReadSettingsFile(const std::string& path, const std::function<void(std::istream&)>& read);
// Writes what `write` produces through a temporary file and a rename. Any failure
// throws kit::IoError naming the file with the system's reason ("cannot save <path>:
// write failed: No space left on device") and leaves the old file untouched.
void WriteSettingsFile(const std::string& path, const std::function<void(std::ostream&)>& write);
// Keeps a settings file that could not be read beside itself (`<path>.unreadable`) before
// defaults replace it, with one line naming the copy. Throws when it cannot be kept, so the
// caller never writes over it. `what` names the settings in the line.
void KeepUnreadableSettingsFile(const std::string& path, const std::string& what);

// One log line: the file as another copy of the program left it cannot be read, so this
// copy's settings stay ("the <what> settings file ...; this copy's <ours> stay").
void SayNotReloaded(const std::string& what, const std::string& ours, const std::exception& error);
// A save made without its lock, none to be had (`why`, the lock's own text): one log line
// and one status notice.
void SaySavedWithoutLock(const std::string& what, const std::string& why);
// One log line: the file at `path` cannot be read as it is now, and why.
void SayUnreadableNow(const std::string& what, const std::string& path, const std::exception& error);

// One name for either settings' reader and writer, for the code a merge shares.
inline void ReadSettings(std::istream& in, CommandSettings& settings) { settings = ReadCommandSettings(in); }
inline void ReadSettings(std::istream& in, TimeCodeSettings& settings) { ReadTimeCodeSettings(in, settings); }
inline void WriteSettings(std::ostream& out, const CommandSettings& settings) { WriteCommandSettings(out, settings); }
inline void WriteSettings(std::ostream& out, const TimeCodeSettings& settings) { WriteTimeCodeSettings(out, settings); }

// The settings as the file form `text` holds them.
template <class Settings>
std::string SettingsText(const Settings& settings) {
  std::ostringstream out;
  WriteSettings(out, settings);
  return out.str();
}

// What a merge of this copy's settings with the file as another copy of the program left
// it starts from: `saved`, the file at `path` as it is now (`check` may refuse it by
// throwing); `base`, the file form this copy read (`read`); `mine`, this copy's own. Throws
// where any of them cannot be read.
template <class Settings>
struct SettingsToMerge {
  Settings saved;
  Settings base;
  Settings mine;
};
template <class Settings>
SettingsToMerge<Settings> ReadSettingsToMerge(const std::string& path, const std::string& read, const std::string& mine,
                                              const std::function<void(const Settings&)>& check = {}) {
  SettingsToMerge<Settings> result;
  ReadSettingsFile(path, [&](std::istream& in) { ReadSettings(in, result.saved); });
  if (check)
    check(result.saved);
  for (const auto& [text, settings] : {std::pair{&read, &result.base}, std::pair{&mine, &result.mine}}) {
    std::istringstream in(*text);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    ReadSettings(in, *settings);
  }
  return result;
}

// Takes into this copy's settings (`mine`) and into the file form it read (`base`) each
// setting not changed here, from the file as it is now (`saved`): what was changed here
// stays changed.
template <class Settings>
using TakeUnchangedFromSaved = std::function<void(SettingsToMerge<Settings>&)>;

// The settings to write: what this copy changed since it `read` the file (or since its
// start without one), over the file at `path` as it is now, which another copy of the
// program may have saved since; `mine` whole when there is no file, or one that cannot be
// read (damaged while the program ran), which is first kept beside itself as
// KeepUnreadableSettingsFile keeps it (`what` names the settings), throwing when it cannot
// be kept, so that nothing replaces it.
template <class Settings>
std::string OverFileAsItIsNow(const std::string& path, const std::string& read, const std::string& mine,
                              const TakeUnchangedFromSaved<Settings>& take, const std::string& what) {
  SettingsToMerge<Settings> settings;
  try {
    settings = ReadSettingsToMerge<Settings>(path, read, mine);
  } catch (const std::exception& error) {
    if (qarn::core::PathExists(path)) {
      SayUnreadableNow(what, path, error);
      KeepUnreadableSettingsFile(path, what);
    }
    return mine;
  }
  take(settings);
  return SettingsText(settings.mine);
}

// Where a reload starts: this copy's settings (`mine`, in the file form) with what was not
// changed here taken from the file at `path` as another copy of the program left it
// (`check` may refuse that file by throwing). None when there is nothing to take: no file;
// nothing read at the start (`read` empty: a file that could not be read then is kept
// before anything replaces it); or a file that cannot be read now, which SayNotReloaded
// logs. Afterwards `base` is what the next save compares with.
template <class Settings>
std::optional<SettingsToMerge<Settings>> MergeForReload(const std::string& path, const std::optional<std::string>& read,
                                                        const std::string& mine,
                                                        const TakeUnchangedFromSaved<Settings>& take,
                                                        const std::function<void(const Settings&)>& check,
                                                        const std::string& what, const std::string& ours) {
  if (!read || !qarn::core::PathExists(path))
    return std::nullopt;
  SettingsToMerge<Settings> settings;
  try {
    settings = ReadSettingsToMerge<Settings>(path, *read, mine, check);
  } catch (const std::exception& error) {
    SayNotReloaded(what, ours, error);
    return std::nullopt;
  }
  take(settings);
  return settings;
}

}  // namespace midi_settings
