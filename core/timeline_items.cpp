/*
 * Converts timeline items to and from their stored bytes, formats them as text, and does the
 * arithmetic for tempos, bar texts, click masks and key names. Each ReadBinary takes its fields in
 * the order the matching WriteBinary puts them out, so the two must change together and stay in
 * step with the item's binary_size. WriteString gives a labelled form with the tick, while
 * as_string gives the bare display text. Key texts in both forms come from the name tables at the
 * end.
 */
#include "core/timeline_items.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "kit/format.h"

namespace TL {

using qarn::core::BinaryReader;
namespace bin = qarn::core::bin;

Tempo Tempo::FromBpm(uint32_t tickIndex, double quarterBpm) {
  // Rounds to the nearest microsecond, so 70 gives 857143. The rate must be above 0, since it is
  // the divisor.
  return Tempo(tickIndex, static_cast<uint32_t>(std::lround(60e6 / quarterBpm)));
}

double Tempo::bpm(int clocksPerClick) const {
  // A zero tempo can be stored, and this avoids dividing by it.
  if (us_per_quarter == 0)
    return 0.0;
  const double quarterBpm = 60e6 / us_per_quarter;
  // Longer clicks pass less often: 90 quarters a minute with 36 clocks per click gives 60.
  return clocksPerClick <= 0 ? quarterBpm : quarterBpm * 24.0 / clocksPerClick;
}

double Tempo::tick_time(unsigned ticksPerQuarter) const {
  return ticksPerQuarter == 0 ? 0.0 : us_per_quarter / 1e6 / ticksPerQuarter;
}

void Tempo::WriteString(std::ostream& out) const {
  out << "Tempo(tick=" << tick << ", usPerQuarter=" << us_per_quarter << ")";
}
void Tempo::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  bin::WriteU32(out, us_per_quarter);
}
Tempo Tempo::ReadBinary(BinaryReader& in) {
  Tempo tempo;
  tempo.tick = in.U32("tempo tick");
  tempo.us_per_quarter = in.U32("tempo");
  return tempo;
}

void Meter::WriteString(std::ostream& out) const {
  // The casts to int matter: a uint8_t goes to the stream as a character, not as a number.
  out << "Meter(tick=" << tick << ", " << int(numerator) << "/" << int(denominator) << ", cc=" << int(clocks_per_click)
      << ", bb=" << int(notated_32_per_quarter) << ")";
}
void Meter::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  bin::WriteU8(out, numerator);
  bin::WriteU8(out, denominator);
  bin::WriteU8(out, clocks_per_click);
  bin::WriteU8(out, notated_32_per_quarter);
}
Meter Meter::ReadBinary(BinaryReader& in) {
  Meter meter;
  meter.tick = in.U32("meter tick");
  meter.numerator = in.U8("meter numerator");
  meter.denominator = in.U8("meter denominator");
  meter.clocks_per_click = in.U8("meter clocks per click");
  meter.notated_32_per_quarter = in.U8("meter 32nds per quarter");
  return meter;
}

void Key::WriteString(std::ostream& out) const {
  out << "Key(tick=" << tick << ", " << Keys::keyNameFromSig(sharps_flats, mode) << ")";
}
void Key::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  // The mode is stored before the signature, the reverse of the constructor's argument order.
  // Flats keep their two's complement bits, so -3 is stored as 0xFFFD.
  bin::WriteU16(out, static_cast<uint16_t>(mode));
  bin::WriteU16(out, static_cast<uint16_t>(sharps_flats));
}
Key Key::ReadBinary(BinaryReader& in) {
  Key key;
  key.tick = in.U32("key tick");
  key.mode = static_cast<int16_t>(in.U16("key mode"));
  // The cast brings the sign back, turning 0xFFFD into -3 again.
  key.sharps_flats = static_cast<int16_t>(in.U16("key signature"));
  return key;
}

BarsBeats::BarsBeats(uint32_t tickIndex, std::string_view barText, int32_t beatNumber)
    : tick(tickIndex), beat(beatNumber) {
  // Goes through the setter so that its length limit holds here as well.
  bar_number(barText);
}

std::string BarsBeats::bar_number() const {
  // Text of the full 8 bytes has no terminating zero, so the search is bounded by the array.
  const size_t length = strnlen(m_bar.data(), m_bar.size());
  return std::string(m_bar.data(), length);
}

void BarsBeats::bar_number(std::string_view barText) {
  // Checked before anything is written, so a text that is too long leaves the old one in place.
  if (barText.size() > max_bar_text) {
    throw std::length_error(kit::format("bar text \"%.*s\" is longer than %zu bytes", static_cast<int>(barText.size()),
                                        barText.data(), max_bar_text));
  }
  // Clears what a longer earlier text left behind, because equality and WriteBinary take in all 8
  // bytes, not just the text.
  m_bar.fill('\0');
  std::memcpy(m_bar.data(), barText.data(), barText.size());
}

void BarsBeats::WriteString(std::ostream& out) const {
  out << "BarsBeats(tick=" << tick << ", bar=" << bar_number() << ", beat=" << beat << ")";
}
void BarsBeats::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  bin::WriteI32(out, beat);
  // Writes the zero fill too, which keeps the item at 16 bytes whatever the length of its text.
  out.write(m_bar.data(), static_cast<std::streamsize>(m_bar.size()));
}
BarsBeats BarsBeats::ReadBinary(BinaryReader& in) {
  BarsBeats item;
  item.tick = in.U32("bar tick");
  item.beat = in.I32("beat number");
  const auto text = in.Bytes(max_bar_text, "bar text");
  // Copies the bytes as stored, including those after a zero, so writing the item again gives the
  // same bytes.
  std::memcpy(item.m_bar.data(), text.data(), max_bar_text);
  return item;
}

void PageNum::WriteString(std::ostream& out) const { out << "PageNum(tick=" << tick << ", page=" << page << ")"; }
void PageNum::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  bin::WriteU32(out, page);
}
PageNum PageNum::ReadBinary(BinaryReader& in) {
  PageNum page;
  page.tick = in.U32("page tick");
  page.page = in.U32("page number");
  return page;
}

ClickValues::ClickValues(uint32_t tickIndex, const std::vector<int>& values) : tick(tickIndex) {
  for (int value : values) {
    // Must come before the shift, which is undefined outside 0 to 31.
    if (value < 1 || value > 32)
      throw std::out_of_range(kit::format("click value %d is not 1 to 32", value));
    // Order and repeats in the input are lost: {12, 4, 4} sets bits 11 and 3, a mask of 0x808.
    mask |= 1u << (value - 1);
  }
}

std::vector<int> ClickValues::Values() const {
  std::vector<int> values;
  // Counting upwards gives ascending values whatever order they were supplied in.
  for (int v = 1; v <= 32; ++v) {
    if (mask & (1u << (v - 1)))
      values.push_back(v);
  }
  return values;
}

void ClickValues::WriteString(std::ostream& out) const {
  out << "ClickValues(tick=" << tick << ", values=";
  // Empty before the first value and a comma after it, so no comma leads or trails.
  const char* separator = "";
  for (int value : Values()) {
    out << separator << value;
    separator = ",";
  }
  out << ")";
}
void ClickValues::WriteBinary(std::ostream& out) const {
  bin::WriteU32(out, tick);
  bin::WriteU32(out, mask);
}
ClickValues ClickValues::ReadBinary(BinaryReader& in) {
  ClickValues values;
  values.tick = in.U32("click values tick");
  // Needs no range check, as each of the 32 bits stands for a value from 1 to 32.
  values.mask = in.U32("click values");
  return values;
}

bool operator!=(const Tempo& a, const Tempo& b) { return !(a == b); }

std::string as_string(const BarsBeats& barBeat) { return barBeat.bar_number() + ":" + std::to_string(barBeat.beat); }
std::string as_string(const Meter& meter) {
  return std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator);
}
std::string as_string(const Key& key) { return Keys::keyNameFromSig(key.sharps_flats, key.mode); }
std::string as_string(const Tempo& tempo, const Meter& meter) {
  std::ostringstream text;
  // Counts in the meter's own clicks, so the same tempo reads differently under another meter.
  text << std::fixed << std::setprecision(2) << tempo.bpm(meter.clocks_per_click);
  return text.str();
}
std::string as_string(const PageNum& page) { return std::to_string(page.page); }

}  // namespace TL

namespace Keys {

namespace {

// Indexed by sharps/flats + 7.
constexpr const char* kMajorNames[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                         "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
// Each entry is the relative minor of the major key at the same index, as with "Am" and "C" at
// index 7.
constexpr const char* kMinorNames[15] = {"Abm", "Ebm", "Bbm", "Fm",  "Cm",  "Gm",  "Dm", "Am",
                                         "Em",  "Bm",  "F#m", "C#m", "G#m", "D#m", "A#m"};

}  // namespace

std::string keyNameFromSig(int sharpsFlats, int mode) {
  // Guards the table index below, which must lie between 0 and 14.
  if (sharpsFlats < -7 || sharpsFlats > 7)
    return "?";
  // Shifting by 7 maps -3 to index 4, "Eb" in major and "Cm" in minor.
  return (mode == 0 ? kMajorNames : kMinorNames)[sharpsFlats + 7];
}

std::string getTransposedName(int sharpsFlats, int mode, int semitones) {
  // Whole octaves keep the signature's own spelling, so C# major stays "C#" and does not become
  // "Db".
  if (semitones % 12 == 0 || sharpsFlats < -7 || sharpsFlats > 7)
    return keyNameFromSig(sharpsFlats, mode);
  // Moving the tonic up one semitone adds 7 sharps (mod 12) to the signature.
  int transposed = ((sharpsFlats + 7 * semitones) % 12 + 12) % 12;  // 0..11
  // C++ keeps the sign of a remainder, so 12 is added above before the second one: -17 gives -5
  // and then 7. Results from 7 to 11 are respelled with flats, so C up one semitone is 7, then -5,
  // "Db".
  if (transposed > 6)
    transposed -= 12;  // -5..6
  return keyNameFromSig(transposed, mode);
}

}  // namespace Keys
