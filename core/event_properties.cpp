/*
 * Stores the four property classes on a binary stream and rebuilds them from one. Each WriteBinary
 * puts out its members in a fixed order, with no tag or version of its own, and the matching
 * ReadBinary takes them back in that order and with the same widths, so the two must change
 * together. An effect's three floats are kept finite on both sides; the other values pass through
 * as they are.
 */
#include "core/event_properties.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace CL {

namespace bin = qarn::core::bin;
using qarn::core::BinaryReader;

namespace {

// `what` goes both to the read and to the failure text, so a NaN or infinity in the data is
// reported with the name of its field.
float FiniteF32(BinaryReader& in, const char* what) {
  const float value = in.F32(what);
  if (!std::isfinite(value))
    in.Fail(std::string("not a finite number: ") + what);
  return value;
}

}  // namespace

// All three floats are checked before the first byte goes out, so this throw leaves the stream
// untouched: with a NaN reverb not even the name is written.
void SfxProperties::WriteBinary(std::ostream& out) const {
  // The reader refuses these, so storing one would leave a file that no longer opens.
  for (const auto& [what, value] : {std::pair{"volume", m_volume}, {"pan", m_pan}, {"reverb", m_reverb}}) {
    if (!std::isfinite(value))
      throw std::invalid_argument("cannot store effect " + m_name + ": its " + what + " is not a finite number");
  }
  bin::WriteString(out, m_name);
  bin::WriteString(out, m_outputPath);
  bin::WriteString(out, m_effectId);
  bin::WriteI32(out, m_effectIdIndex);
  bin::WriteF32(out, m_volume);
  bin::WriteF32(out, m_pan);
  bin::WriteF32(out, m_reverb);
  bin::WriteI32(out, m_repeats);
  bin::WriteU16(out, m_fadeIn);
  bin::WriteU16(out, m_fadeOut);
}

SfxProperties SfxProperties::ReadBinary(BinaryReader& in) {
  SfxProperties properties;
  properties.m_name = in.String("effect name");
  properties.m_outputPath = in.String("effect output path");
  properties.m_effectId = in.String("effect id");
  properties.m_effectIdIndex = in.I32("effect id index");
  properties.m_volume = FiniteF32(in, "effect volume");
  properties.m_pan = FiniteF32(in, "effect pan");
  properties.m_reverb = FiniteF32(in, "effect reverb");
  properties.m_repeats = in.I32("effect repeats");
  properties.m_fadeIn = in.U16("effect fade-in");
  properties.m_fadeOut = in.U16("effect fade-out");
  return properties;
}

void OscProperties::WriteBinary(std::ostream& out) const {
  bin::WriteString(out, m_message);
  bin::WriteString(out, m_networkId);
}

OscProperties OscProperties::ReadBinary(BinaryReader& in) {
  OscProperties properties;
  properties.m_message = in.String("OSC message");
  properties.m_networkId = in.String("OSC network id");
  return properties;
}

void NetworkPath::WriteBinary(std::ostream& out) const {
  bin::WriteString(out, m_name);
  bin::WriteString(out, m_networkId);
  bin::WriteString(out, m_ipAddress);
  bin::WriteI32(out, m_port);
  // The number itself is stored rather than IsTcp(), so a value other than 0 or 1 comes back
  // unchanged.
  bin::WriteU32(out, m_transport);
}

NetworkPath NetworkPath::ReadBinary(BinaryReader& in) {
  NetworkPath path;
  path.m_name = in.String("network name");
  path.m_networkId = in.String("network id");
  path.m_ipAddress = in.String("network address");
  path.m_port = in.I32("network port");
  path.m_transport = in.U32("network transport");
  return path;
}

void OutputPath::WriteBinary(std::ostream& out) const {
  bin::WriteString(out, m_id);
  bin::WriteString(out, m_name);
  bin::WriteString(out, m_deviceId);
  bin::WriteString(out, m_deviceName);
}

OutputPath OutputPath::ReadBinary(BinaryReader& in) {
  OutputPath path;
  // Four strings in a row: nothing here would notice two of them swapped, they would just land in
  // the wrong members. Keep the order of WriteBinary.
  path.m_id = in.String("output path id");
  path.m_name = in.String("output path name");
  path.m_deviceId = in.String("output device id");
  path.m_deviceName = in.String("output device name");
  return path;
}

}  // namespace CL
