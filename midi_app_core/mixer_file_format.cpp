/*
 * Turns integers, flags and strings into bytes on a stream and back. The wider writers and readers
 * are built on the one-byte pair, so byte order is settled in WriteU16 and ReadU16, and input
 * passes through ReadBytes, which checks for a short read.
 */
#include "midi_app_core/mixer_file_format.h"

#include <ios>
#include <stdexcept>

namespace mixer_file {
namespace {

void ReadBytes(std::istream& in, char* data, std::streamsize count) {
  if (count == 0)
    return;
  in.read(data, count);
  if (!in || in.gcount() != count)
    throw std::ios_base::failure("mixer settings end early");
}

}  // namespace

void WriteU8(std::ostream& out, uint8_t value) { out.put(static_cast<char>(value)); }

void WriteU16(std::ostream& out, uint16_t value) {
  WriteU8(out, static_cast<uint8_t>(value & 0xFF));
  WriteU8(out, static_cast<uint8_t>(value >> 8));
}

void WriteI16(std::ostream& out, int16_t value) { WriteU16(out, static_cast<uint16_t>(value)); }

void WriteBool(std::ostream& out, bool value) { WriteU8(out, value ? 1 : 0); }

void WriteString(std::ostream& out, const std::string& text) {
  // Checked before the length byte goes out, so text that is too long writes nothing; a size of
  // 256 would wrap to 0 in the cast.
  if (text.size() >= 256)
    throw std::length_error("String length is limited to 256 characters");
  WriteU8(out, static_cast<uint8_t>(text.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

uint8_t ReadU8(std::istream& in) {
  char byte = 0;
  ReadBytes(in, &byte, 1);
  return static_cast<uint8_t>(byte);
}

uint16_t ReadU16(std::istream& in) {
  // Two statements fix the order of the reads: bytes 02 01 give low 0x02 and high 0x01, so 0x0102.
  // Within one expression the order would be unspecified.
  const uint16_t low = ReadU8(in);
  const uint16_t high = ReadU8(in);
  return static_cast<uint16_t>(low | (high << 8));
}

int16_t ReadI16(std::istream& in) { return static_cast<int16_t>(ReadU16(in)); }

bool ReadBool(std::istream& in) { return ReadU8(in) != 0; }

std::string ReadString(std::istream& in) {
  std::string text(ReadU8(in), '\0');
  ReadBytes(in, text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

}  // namespace mixer_file
