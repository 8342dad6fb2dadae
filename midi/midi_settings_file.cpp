/*
 * Converts both kinds of settings to and from bytes, and moves those bytes between memory and
 * disk. The settings functions call the integer and string helpers field by field, and the file
 * functions hand a caller's callback a stream held in memory. Reading loads the whole file before
 * parsing it; writing builds all the bytes before the file is touched. Nothing in the bytes marks
 * where a field begins, so a reader and its writer must keep the same fields in the same order.
 */
#include "midi/midi_settings_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/path.h"
#include "midi/qarn_midi_error.h"

namespace midi_settings {

namespace {

// Reads as many bytes as the first byte says, so a foreign file usually fails on the comparison,
// while an empty one already fails as a short read on a stream that throws.
void ExpectHeader(std::istream& in, const char* header) {
  if (ReadString(in) != header) {
    throw QarnMidiError("Unrecognized command settings file.");
  }
}

}  // namespace

void WriteU8(std::ostream& out, uint8_t value) { out.put(static_cast<char>(value)); }

void WriteU16(std::ostream& out, uint16_t value) {
  // Low byte first: 300 (0x012C) goes out as 2C 01.
  WriteU8(out, static_cast<uint8_t>(value & 0xFF));
  WriteU8(out, static_cast<uint8_t>(value >> 8));
}

void WriteU32(std::ostream& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    WriteU8(out, static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

// On a stream without exceptions a read past the end gives 0, which looks like a real byte, so
// callers need the fail state to throw.
uint8_t ReadU8(std::istream& in) {
  char byte = 0;
  in.read(&byte, 1);
  return static_cast<uint8_t>(byte);
}

uint16_t ReadU16(std::istream& in) {
  // Two statements fix the order of the reads; within one expression the compiler could take the
  // high byte first.
  const uint16_t low = ReadU8(in);
  const uint16_t high = ReadU8(in);
  return static_cast<uint16_t>(low | (high << 8));
}

uint32_t ReadU32(std::istream& in) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Widened before the shift: a byte would otherwise promote to a signed int, and a high byte of
    // 128 or more shifted by 24 would reach its sign bit.
    value |= static_cast<uint32_t>(ReadU8(in)) << shift;
  }
  return value;
}

void WriteString(std::ostream& out, const std::string& text) {
  // Checked before anything is written, so a refused string leaves no stray length byte in the
  // stream.
  if (text.size() >= 256) {
    throw std::length_error("String length is limited to 256 characters");
  }
  WriteU8(out, static_cast<uint8_t>(text.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadString(std::istream& in) {
  const uint8_t length = ReadU8(in);
  // A length byte is at most 255, so the buffer holds any string the file can announce.
  std::array<char, 256> buffer{};
  in.read(buffer.data(), length);
  return std::string(buffer.data(), length);
}

void WriteLearnedCommand(std::ostream& out, const midi_commands::LearnedCommand& command) {
  WriteU8(out, command.commandId);
  WriteU8(out, command.status);
  WriteU8(out, command.channel);
  WriteU8(out, command.data);
}

midi_commands::LearnedCommand ReadLearnedCommand(std::istream& in) {
  midi_commands::LearnedCommand command;
  command.commandId = ReadU8(in);
  command.status = ReadU8(in);
  command.channel = ReadU8(in);
  command.data = ReadU8(in);
  return command;
}

// The count alone says where the records end, and whatever follows is taken as the name. Peeking
// at the end sets only the eof state, which ReadSettingsFile leaves out of its exceptions, so a
// file without a name still loads.
CommandSettings ReadCommandSettings(std::istream& in) {
  ExpectHeader(in, kCommandSettingsHeader);
  CommandSettings settings;
  settings.sourceState = ReadU8(in);
  settings.sourceIndex = ReadU32(in);
  const uint16_t count = ReadU16(in);
  for (uint16_t i = 0; i < count; ++i) {
    const midi_commands::LearnedCommand command = ReadLearnedCommand(in);
    if (!midi_commands::IsValidLearnedCommand(command)) {
      kit::CoutBuffer out;
      out << "WARNING: Skipping invalid learned command in settings file: id " << unsigned{command.commandId}
          << " status " << unsigned{command.status} << " channel " << unsigned{command.channel} << " data "
          << unsigned{command.data} << kit::endl;
      // The record's four bytes are already consumed, so the next pass starts at the next record.
      ++settings.skippedRecords;
      continue;
    }
    settings.commands.push_back(command);
  }
  // Older files end here.
  if (in.peek() != std::char_traits<char>::eof())
    settings.sourceName = ReadString(in);
  return settings;
}

void WriteCommandSettings(std::ostream& out, const CommandSettings& settings) {
  WriteString(out, kCommandSettingsHeader);
  WriteU8(out, settings.sourceState);
  WriteU32(out, settings.sourceIndex);
  WriteU16(out, static_cast<uint16_t>(settings.commands.size()));
  for (const auto& command : settings.commands) {
    WriteLearnedCommand(out, command);
  }
  // A name too long to store leaves the source known by its index alone.
  if (settings.sourceState == 1 && !settings.sourceName.empty() && settings.sourceName.size() < 256)
    WriteString(out, settings.sourceName);
}

void ReadTimeCodeSettings(std::istream& in, TimeCodeSettings& settings) {
  ExpectHeader(in, kTimeCodeSettingsHeader);
  // Any nonzero byte counts as true, though the writer stores only 0 or 1.
  settings.active = ReadU8(in) != 0;
  settings.hasOutputPort = ReadU8(in) != 0;
  settings.outputPortIndex = ReadU32(in);
  settings.frameRate = static_cast<FrameRate>(ReadU8(in));
}

void WriteTimeCodeSettings(std::ostream& out, const TimeCodeSettings& settings) {
  WriteString(out, kTimeCodeSettingsHeader);
  WriteU8(out, settings.active ? 1 : 0);
  WriteU8(out, settings.hasOutputPort ? 1 : 0);
  WriteU32(out, settings.outputPortIndex);
  WriteU8(out, static_cast<uint8_t>(settings.frameRate));
}

// The error_code overload does not throw on a file system error: a missing or unreachable path
// simply gives false.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::string NotAFile(const std::string& path) { return qarn::core::NotAFileAt(path); }

void ReadSettingsFile(const std::string& path, const std::function<void(std::istream&)>& read) {
  if (IsFolder(path)) {
    throw kit::IoError(path + " is a folder, not a settings file.");
  }
  // A device or a huge file in the settings' place is refused before it is read.
  std::istringstream in(kit::ReadWholeFile(path, kit::kMaxSettingsFileSize));
  // Must be set before the callback runs; without it a short file would be read as zeros. Other
  // errors from the callback, such as a foreign header, pass through the catch below unchanged.
  in.exceptions(std::ios::failbit | std::ios::badbit);
  try {
    read(in);
  } catch (const std::ios_base::failure&) {
    // The only way the bytes in hand fail: a read past their end. The stream's own text
    // says nothing of the file.
    throw SettingsFileEndsEarly("it ends before the settings it should hold (cut short)");
  }
}

void WriteSettingsFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  // If the callback throws, for instance on a string that is too long, the file on disk has not
  // been touched yet.
  std::ostringstream bytes;
  write(bytes);
  // A failure names the file and gives the system's reason (a full disk, no permission).
  qarn::core::WriteFileAtomically(path, bytes.view());
}

void SayNotReloaded(const std::string& what, const std::string& ours, const std::exception& error) {
  kit::CoutBuffer() << "WARNING: the " << what << " settings file as it is now cannot be read (" << error.what()
                    << "); this copy's " << ours << " stay" << kit::endl;
}

void SaySavedWithoutLock(const std::string& what, const std::string& why) {
  // The reason is joined in as it stands, so it should be a full sentence with its own full stop.
  const std::string line = why + " The " + what + " settings were saved without it.";
  kit::CoutBuffer() << "WARNING: " << line << kit::endl;
  notify::guiDispatcher.SendStatusNotice(line);
}

void SayUnreadableNow(const std::string& what, const std::string& path, const std::exception& error) {
  kit::CoutBuffer() << "WARNING: the " << what << " settings file " << path << " cannot be read (" << error.what()
                    << ")" << kit::endl;
}

void KeepUnreadableSettingsFile(const std::string& path, const std::string& what) {
  const std::string kept = qarn::core::KeepFileBeside(path, "unreadable");
  // An empty name means no copy was made, and then nothing is reported; an exception goes on to
  // the caller.
  if (!kept.empty()) {
    kit::CoutBuffer out;
    out << "WARNING: the unreadable " << what << " settings file is kept as " << kept << kit::endl;
    // The name it took, which an earlier copy may have pushed past "<path>.unreadable".
    notify::guiDispatcher.SendStatusNotice("The " + what + " settings file " + path +
                                           " that could not be used is kept as " + kit::path::basename(kept) + ".");
  }
}

}  // namespace midi_settings
