/*
 * Plain value classes that can be copied, compared member by member, written to a binary stream
 * and rebuilt from one. Constructors and setters take their strings by value, move them in and
 * check nothing; the test that an effect's floats are finite comes only when it is written or
 * read. Each ReadBinary starts from a default-built object and fills in its members. There is no
 * locking, so an object shared between threads must be guarded by its user.
 */
#pragma once
// Values carried by change-log events and by the change log: sound-effect and OSC
// properties, OSC network destinations and audio output paths.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/binary_io.h"

namespace CL {

// The settings of one sound effect, used alike by the one-shot Sfx and the ranged SfxAmbient
// events.
class SfxProperties {
 public:
  SfxProperties() = default;
  // Repeats and both fades are not parameters: they stay 0 until setRepeats, setFadeIn and
  // setFadeOut are called.
  SfxProperties(std::string name, std::string outputPath, std::string effectId, int effectIdIndex, float volume,
                float pan, float reverb)
      : m_name(std::move(name)),
        m_outputPath(std::move(outputPath)),
        m_effectId(std::move(effectId)),
        m_effectIdIndex(effectIdIndex),
        m_volume(volume),
        m_pan(pan),
        m_reverb(reverb) {}

  // The string getters return references into the object: they must not outlive it, and a later
  // setter changes the text seen through them.
  const std::string& name() const { return m_name; }
  const std::string& outputPath() const { return m_outputPath; }
  const std::string& effectId() const { return m_effectId; }
  int effectIdIndex() const { return m_effectIdIndex; }
  float volume() const { return m_volume; }
  float pan() const { return m_pan; }
  float reverb() const { return m_reverb; }
  // -1 repeats endlessly.
  int repeats() const { return m_repeats; }
  // Fade lengths in milliseconds.
  uint16_t fadeIn() const { return m_fadeIn; }
  uint16_t fadeOut() const { return m_fadeOut; }

  void setName(std::string value) { m_name = std::move(value); }
  void setOutputPath(std::string value) { m_outputPath = std::move(value); }
  void setEffectId(std::string value) { m_effectId = std::move(value); }
  void setEffectIdIndex(int value) { m_effectIdIndex = value; }
  // Takes any float, but a NaN or infinity here, or in pan or reverb, makes a later WriteBinary
  // throw std::invalid_argument.
  void setVolume(float value) { m_volume = value; }
  void setPan(float value) { m_pan = value; }
  void setReverb(float value) { m_reverb = value; }
  void setRepeats(int value) { m_repeats = value; }
  // 16 bits wide, as in the stored form: the longest fade is 65535 ms, and a larger int converted
  // on the way in wraps, so 70000 becomes 4464.
  void setFadeIn(uint16_t value) { m_fadeIn = value; }
  void setFadeOut(uint16_t value) { m_fadeOut = value; }

  void WriteBinary(std::ostream& out) const;
  static SfxProperties ReadBinary(qarn::core::BinaryReader& in);
  // Floats compare by value: 0.0 equals -0.0, and an object holding a NaN is not equal even to its
  // own copy.
  friend bool operator==(const SfxProperties&, const SfxProperties&) = default;

 private:
  std::string m_name;
  std::string m_outputPath;
  std::string m_effectId;
  int m_effectIdIndex = 0;
  float m_volume = 1.0f;
  float m_pan = 0.5f;
  float m_reverb = 0.0f;
  int m_repeats = 0;
  uint16_t m_fadeIn = 0;
  uint16_t m_fadeOut = 0;
};

// An OSC cue: the message text (address and arguments separated by blanks) and the
// id of the network destination it goes to.
class OscProperties {
 public:
  OscProperties() = default;
  // The network id is only stored, not looked up, so a cue can be built before its destination
  // exists.
  OscProperties(std::string message, std::string networkId)
      : m_message(std::move(message)), m_networkId(std::move(networkId)) {}

  const std::string& Message() const { return m_message; }
  const std::string& NetworkId() const { return m_networkId; }
  void SetMessage(std::string message) { m_message = std::move(message); }
  void SetNetworkId(std::string networkId) { m_networkId = std::move(networkId); }

  void WriteBinary(std::ostream& out) const;
  static OscProperties ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const OscProperties&, const OscProperties&) = default;

 private:
  std::string m_message;
  std::string m_networkId;
};

// An OSC network destination.
class NetworkPath {
 public:
  NetworkPath() = default;
  // There are no setters: to change a destination, build a new one and assign it over the old.
  NetworkPath(std::string name, std::string networkId, std::string ipAddress, int32_t port, uint32_t transport)
      : m_name(std::move(name)),
        m_networkId(std::move(networkId)),
        m_ipAddress(std::move(ipAddress)),
        m_port(port),
        m_transport(transport) {}

  const std::string& Name() const { return m_name; }
  const std::string& NetworkId() const { return m_networkId; }
  const std::string& IpAddress() const { return m_ipAddress; }
  int32_t Port() const { return m_port; }
  // 1 for TCP, 0 for UDP.
  uint32_t Transport() const { return m_transport; }
  // Any number but 1 counts as not TCP: a stored 7 still reads 7 from Transport() and gives false
  // here.
  bool IsTcp() const { return m_transport == 1; }

  void WriteBinary(std::ostream& out) const;
  static NetworkPath ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const NetworkPath&, const NetworkPath&) = default;

 private:
  std::string m_name;
  std::string m_networkId;
  std::string m_ipAddress;
  int32_t m_port = 0;
  uint32_t m_transport = 0;
};

using NetworkPathVectorT = std::vector<NetworkPath>;

// A named audio output of the show, bound to a device of this machine.
class OutputPath {
 public:
  OutputPath() = default;
  OutputPath(std::string id, std::string name, std::string deviceId, std::string deviceName)
      : m_id(std::move(id)),
        m_name(std::move(name)),
        m_deviceId(std::move(deviceId)),
        m_deviceName(std::move(deviceName)) {}

  const std::string& Id() const { return m_id; }
  const std::string& Name() const { return m_name; }
  const std::string& DeviceId() const { return m_deviceId; }
  const std::string& DeviceName() const { return m_deviceName; }
  // The name and the device can change, but the id has no setter, so an output moved to another
  // device keeps its id. The device's id and name are set separately; call both setters to keep
  // them in step.
  void SetName(std::string name) { m_name = std::move(name); }
  void SetDeviceId(std::string deviceId) { m_deviceId = std::move(deviceId); }
  void SetDeviceName(std::string deviceName) { m_deviceName = std::move(deviceName); }

  void WriteBinary(std::ostream& out) const;
  static OutputPath ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const OutputPath&, const OutputPath&) = default;

 private:
  std::string m_id;
  std::string m_name;
  std::string m_deviceId;
  std::string m_deviceName;
};

}  // namespace CL
