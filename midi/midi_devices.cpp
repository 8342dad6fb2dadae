/*
 * Builds device lists and device reports from a MIDI backend. Input lists start from
 * GetMidiInputPorts, which makes one port per device; the name, filter, validity and id functions
 * build that list anew on each call, so an answer holds for the devices present at that moment.
 * The output list is empty, while the output reports bypass it and ask the backend directly.
 * Result codes and capabilities become text in separate functions that take no backend.
 */
#include "midi/midi_devices.h"

#include <iostream>
#include <sstream>

#include "kit/format.h"
#include "midi/midi_input_port_win32.h"
#include "platform/mme/error_text.h"

namespace {

// The stored index is the position in the unfiltered list, which for GetMidiInputPorts equals the
// device index. With ports "QARN Out" at 0 and "Keys" at 1, the result is one end point holding
// index 1, so the end points must not be renumbered after filtering.
std::vector<MidiEndPoint> NonQarnEndPoints(const std::vector<std::shared_ptr<MidiPort>>& ports) {
  std::vector<MidiEndPoint> endPoints;
  for (std::size_t index = 0; index < ports.size(); ++index) {
    const std::string name = ports[index]->GetDisplayName();
    if (IsQarnPortName(name))
      continue;
    endPoints.emplace_back(static_cast<int>(index), name);
  }
  return endPoints;
}

// Compares stored device indices, not list positions, because filtering leaves gaps. A negative
// index or that of a filtered port gives false.
bool HasIndex(const std::vector<MidiEndPoint>& endPoints, int index) {
  for (const auto& endPoint : endPoints) {
    if (endPoint.GetSourceIndex() == index)
      return true;
  }
  return false;
}

}  // namespace

// A case-sensitive prefix test: "QARN 2" matches, "My QARN" and "qarn" do not.
bool IsQarnPortName(const std::string& name) { return name.starts_with("QARN") || name.starts_with("IAC Driver QARN"); }

std::vector<std::shared_ptr<MidiPort>> GetMidiInputPorts(qarn::mme::MidiBackend& backend) {
  std::vector<std::shared_ptr<MidiPort>> ports;
  const unsigned count = backend.InputDeviceCount();
  // Device indices are unsigned bytes in this library.
  for (unsigned index = 0; index < count && index <= 0xFF; ++index) {
    // The loop counter is wider than a byte so that it can pass 255 and stop; a byte counter would
    // wrap to 0. With 300 devices, ports 0 to 255 are listed and the cast loses nothing.
    ports.push_back(std::make_shared<MidiInputPortWin32>(static_cast<unsigned char>(index), backend));
  }
  return ports;
}

std::vector<std::shared_ptr<MidiPort>> GetMidiOutputPorts(qarn::mme::MidiBackend&) { return {}; }

// A device whose capabilities cannot be read still adds its placeholder name, so a name's position
// stays equal to its device index.
std::vector<std::string> GetMidiInputPortNames(qarn::mme::MidiBackend& backend) {
  std::vector<std::string> names;
  for (const auto& port : GetMidiInputPorts(backend)) {
    names.push_back(port->GetDisplayName());
  }
  return names;
}

std::vector<MidiEndPoint> GetNonQarnMidiSources(qarn::mme::MidiBackend& backend) {
  return NonQarnEndPoints(GetMidiInputPorts(backend));
}

std::vector<MidiEndPoint> GetNonQarnMidiDestinations(qarn::mme::MidiBackend& backend) {
  return NonQarnEndPoints(GetMidiOutputPorts(backend));
}

// Takes a device index, not a row of the filtered list: with a QARN port at 0 and another device
// at 1, 1 is valid and 0 is not.
bool IsValidNonQarnSourceIndex(int index, qarn::mme::MidiBackend& backend) {
  return HasIndex(GetNonQarnMidiSources(backend), index);
}

bool IsValidNonQarnDestinationIndex(int index, qarn::mme::MidiBackend& backend) {
  return HasIndex(GetNonQarnMidiDestinations(backend), index);
}

// Gives the index of the first port whose id matches. As the listed ports all report id 0, asking
// for 0 finds the first device and another id ends in the miss below. A result of 0 alone does not
// tell a hit from a miss.
unsigned char GetIndexFromUniqueId(int uniqueId, qarn::mme::MidiBackend& backend) {
  for (const auto& port : GetMidiInputPorts(backend)) {
    if (port->GetUniqueId() == uniqueId)
      return port->GetPortIndex();
  }
  std::cerr << "Unable to get index from unique id.\n";
  return 0;
}

int GetUniqueIdFromIndex(unsigned char index, qarn::mme::MidiBackend& backend) {
  for (const auto& port : GetMidiInputPorts(backend)) {
    if (port->GetPortIndex() == index)
      return port->GetUniqueId();
  }
  std::cerr << "Unable to get unique midi id from index.\n";
  return 0;
}

// Covers codes 1 to 21 and 64 to 71. Zero has no case and would read "Unknown error code 0", so
// callers test for success first, as GetMidiOutDeviceInformation does.
std::string GetMidiErrorAsString(unsigned code) {
  switch (code) {
    case 1:
      return "MMSYSERR_ERROR unspecified error";
    case 2:
      return "MMSYSERR_BADDEVICEID device ID out of range";
    case 3:
      return "MMSYSERR_NOTENABLED driver failed enable";
    case 4:
      return "MMSYSERR_ALLOCATED device already allocated";
    case 5:
      return "MMSYSERR_INVALHANDLE device handle is invalid";
    case 6:
      return "MMSYSERR_NODRIVER no device driver present";
    case 7:
      return "MMSYSERR_NOMEM memory allocation error";
    case 8:
      return "MMSYSERR_NOTSUPPORTED function isn't supported";
    case 9:
      return "MMSYSERR_BADERRNUM error value out of range";
    case 10:
      return "MMSYSERR_INVALFLAG invalid flag passed";
    case 11:
      return "MMSYSERR_INVALPARAM invalid parameter passed";
    case 12:
      return "MMSYSERR_HANDLEBUSY handle being used simultaneously on another thread (eg callback)";
    case 13:
      return "MMSYSERR_INVALIDALIAS specified alias not found";
    case 14:
      return "MMSYSERR_BADDB bad registry database";
    case 15:
      return "MMSYSERR_KEYNOTFOUND registry key not found";
    case 16:
      return "MMSYSERR_READERROR registry read error";
    case 17:
      return "MMSYSERR_WRITEERROR registry write error";
    case 18:
      return "MMSYSERR_DELETEERROR registry delete error";
    case 19:
      return "MMSYSERR_VALNOTFOUND registry value not found";
    case 20:
      return "MMSYSERR_NODRIVERCB driver does not call DriverCallback";
    case 21:
      return "MMSYSERR_MOREDATA more data to be returned";
    case 64:
      return "MIDIERR_UNPREPARED header not prepared";
    case 65:
      return "MIDIERR_STILLPLAYING still something playing";
    case 66:
      return "MIDIERR_NOMAP no configured instruments";
    case 67:
      return "MIDIERR_NOTREADY hardware is still busy";
    case 68:
      return "MIDIERR_NODEVICE port no longer connected";
    case 69:
      return "MIDIERR_INVALIDSETUP invalid MIF";
    case 70:
      return "MIDIERR_BADOPENMODE operation unsupported w/ open mode";
    case 71:
      return "MIDIERR_DONT_CONTINUE thru device 'eating' a message";
    default:
      return kit::format("Unknown error code %d", static_cast<int>(code));
  }
}

std::string GetMidiOutErrorText(unsigned code) {
  std::string text;
  const auto result = qarn::mme::GetErrorText(code, text);
  // Two codes are in play: code is the one being described, result says whether the lookup itself
  // worked. The filled text is used just on success; the other branches build their own.
  switch (result) {
    case qarn::mme::kNoError:
      return text;
    case qarn::mme::kBadErrorNumber:
      return kit::format("MMSYSERR_BADERRNUM: Unknown error %d", static_cast<int>(code));
    case qarn::mme::kInvalidParameter:
      return "midiOutGetErrorText MMSYSERR_INVALPARAM";
    default:
      return kit::format("midiOutGetErrorText: Unknown error %d", static_cast<int>(code));
  }
}

std::string GetProductName(const qarn::mme::OutputDeviceCaps& caps) { return caps.name; }

std::string GetTechnologyAsString(const qarn::mme::OutputDeviceCaps& caps) {
  switch (caps.technology) {
    case 1:
      return "MOD_MIDIPORT: MIDI hardware port.";
    case 2:
      return "MOD_SYNTH: Synthesizer.";
    case 3:
      return "MOD_SQSYNTH: Square wave synthesizer.";
    case 4:
      return "MOD_FMSYNTH: FM synthesizer.";
    case 5:
      return "MOD_MAPPER: Microsoft MIDI mapper.";
    case 6:
      return "MOD_WAVETABLE: Hardware wavetable synthesizer.";
    case 7:
      return "MOD_SWSYNTH: Software synthesizer.";
    default:
      return kit::format("Unknown wTechnology value: %d", static_cast<int>(caps.technology));
  }
}

std::string GetMidiOutDevCapsAsString(const qarn::mme::OutputDeviceCaps& caps) {
  std::ostringstream out;
  out << "Midi Output Device:" << '\n'
      << "  Manufacturer Identifier: " << caps.manufacturerId << '\n'
      << "  Product Identifier: " << caps.productId << '\n'
      << "  Driver Version: " << caps.driverVersion << '\n'
      << "  Product Name: " << GetProductName(caps) << '\n'
      << "  Type: " << GetTechnologyAsString(caps) << '\n'
      << "  Voices: " << caps.voices << '\n'
      << "  Notes: " << caps.notes << '\n'
      << "  ChannelMask: " << caps.channelMask << '\n'
      << "  Support: " << caps.support << '\n';
  return out.str();
}

// A failed query becomes part of the returned text instead of an exception, so
// CreateMidiDeviceSummary still reaches the devices after it.
std::string GetMidiOutDeviceInformation(unsigned index, qarn::mme::MidiBackend& backend) {
  qarn::mme::OutputDeviceCaps caps;
  const auto result = backend.GetOutputDeviceCaps(index, caps);
  std::ostringstream out;
  if (result != qarn::mme::kNoError) {
    out << "Unable to retrieve device capabilities for midi device " << index << '\n'
        << "Error reported: " << GetMidiErrorAsString(result) << '\n';
    return out.str();
  }
  out << "MIDI device index: " << index << '\n' << GetMidiOutDevCapsAsString(caps);
  return out.str();
}

std::string CreateMidiDeviceSummary(qarn::mme::MidiBackend& backend) {
  const unsigned count = backend.OutputDeviceCount();
  if (count == 0) {
    return "There are no available devices for midi output.";
  }
  std::ostringstream out;
  out << "Device info for " << count << " MIDI devices." << '\n';
  for (unsigned index = 0; index < count; ++index) {
    // Each report already ends in a line break, so these two leave two blank lines between
    // devices.
    out << GetMidiOutDeviceInformation(index, backend) << "\n" << '\n';
  }
  return out.str();
}
