#pragma once
// The network patch file a show-control program reads to offer this program's OSC
// commands as menus and fields: the remote-control grammar written as message
// templates. Only the song list comes from the show.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <rapidjson/ostreamwrapper.h>
#include <rapidjson/prettywriter.h>

class Interface;

// One menu entry: written as {"label": "value"}.
struct QLabParameterValue {
  std::string label;
  std::string value;
};

class QLabFileWriter {
 public:
  using JsonWriter = rapidjson::PrettyWriter<rapidjson::OStreamWrapper>;

  explicit QLabFileWriter(std::shared_ptr<Interface> player) : m_player(std::move(player)) {}

  // "qlab_network_patch_definition.qlabnetwork"
  static std::string fileName();

  // Writes the whole document; throws std::runtime_error "QLab File Writer has no data
  // to write." without an interface.
  void write(std::ostream& out) const;

  static void writeParameter(JsonWriter& writer, const std::string& key, const std::string& displayName,
                             const std::string& type, const std::string& defaultValue, bool hidden,
                             const std::vector<QLabParameterValue>& values, bool fadeable);

 private:
  std::shared_ptr<Interface> m_player;
};
