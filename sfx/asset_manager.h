#pragma once
// A schema-checked catalogue of asset files, loaded into memory and handed out by id.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qarn {

struct BadFileException : public std::exception {
  explicit BadFileException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

class AssetDescriptor {
 public:
  AssetDescriptor(const std::string& type, const std::string& id, const std::string& group, const std::string& name,
                  const std::string& sourceFilename);
  AssetDescriptor(const AssetDescriptor&) = default;
  AssetDescriptor(AssetDescriptor&&) noexcept = default;
  ~AssetDescriptor() = default;

  std::string Type() const { return m_type; }
  std::string Id() const { return m_id; }
  std::string Group() const { return m_group; }
  std::string Name() const { return m_name; }
  std::string SourceFilename() const { return m_sourceFilename; }

 private:
  std::string m_type;
  std::string m_id;
  std::string m_group;
  std::string m_name;
  std::string m_sourceFilename;
};

struct Asset {
  AssetDescriptor descriptor;
  std::vector<uint8_t> bytes;
};

class AssetManager {
 public:
  // Reads the catalogue, checks it against the schema and loads every asset file
  // from `assetFolder`. Every failure throws BadFileException. A file name that is
  // absolute or has a ".." part is refused, so no asset is read from outside the folder.
  AssetManager(const std::string& cataloguePath, const std::string& schemaPath, const std::string& assetFolder);

  // Throws std::out_of_range for an id the catalogue does not hold.
  const Asset& GetAsset(const std::string& id) const;

 private:
  std::map<std::string, std::unique_ptr<Asset>> m_assets;
};

}  // namespace qarn
