#pragma once
// The primitive fields of the mixer settings file: little-endian, no padding; a
// string is a length byte and that many bytes, so it holds at most 255 bytes.
//
// A read that runs past the end of the input throws std::ios_base::failure, whether
// or not the stream's exception mask is set, so a short file never yields a record
// of stale values.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace mixer_file {

void WriteU8(std::ostream& out, uint8_t value);
void WriteU16(std::ostream& out, uint16_t value);
void WriteI16(std::ostream& out, int16_t value);
void WriteBool(std::ostream& out, bool value);
// std::length_error "String length is limited to 256 characters" for 256 bytes or more.
void WriteString(std::ostream& out, const std::string& text);

uint8_t ReadU8(std::istream& in);
uint16_t ReadU16(std::istream& in);
int16_t ReadI16(std::istream& in);
// One byte; any value but 0 is true.
bool ReadBool(std::istream& in);
std::string ReadString(std::istream& in);

}  // namespace mixer_file
