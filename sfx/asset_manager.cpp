/*
 * Loads the whole catalogue in the constructor, as a chain of gates: both texts are read, the
 * schema is parsed, the catalogue is parsed and validated against it, and then file type and
 * version are checked before an asset file is opened. Each entry becomes a descriptor plus the
 * bytes of its file, stored by id. An exception at any step leaves no manager behind, and GetAsset
 * afterwards only looks up what was loaded.
 */
#include "sfx/asset_manager.h"

#include <filesystem>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/json_tree.h"

namespace qarn {
namespace {

const char kFailedValidation[] = "Asset Manager Failed Validation";

// A catalogue or schema that cannot be read reads as empty text, which fails
// validation; one nested deeper than the limit reads as empty too, since the DOM
// reader and the schema check recurse per level.
std::string ReadText(const std::string& path) {
  try {
    std::string text = kit::ReadWholeFile(path, kit::kMaxEffectManifestSize);
    return kit::JsonNestsDeeperThan(text) ? std::string() : text;
  } catch (const kit::IoError&) {
    return {};
  }
}

// Fetches a required string member. It checks shape and type itself, so the loader does not depend
// on the schema demanding these members. The explicit length keeps text after an embedded null
// character.
std::string Text(const rapidjson::Value& element, const char* key) {
  if (!element.IsObject()) {
    throw BadFileException(kFailedValidation);
  }
  auto it = element.FindMember(key);
  if (it == element.MemberEnd() || !it->value.IsString()) {
    throw BadFileException(kFailedValidation);
  }
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Judges the name by its parts alone, without touching the disk. "a/../b" is refused although it
// would end up inside, while "..a" passes because only a whole ".." part counts.
bool StaysInside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) {
    return false;
  }
  for (const auto& part : name) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

// "1.0" → {1, 0}, each part's low 8 bits; parts that are not numbers read as 0.
std::pair<uint8_t, uint8_t> ReadVersion(const std::string& text) {
  auto part = [](const std::string& s) -> uint8_t {
    unsigned long value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') {
        break;
      }
      // Masking to 32 bits bounds the value for long digit strings without disturbing the low 8
      // bits that are returned: "257" gives 1. Reading stops at the first other character, so
      // "12b" gives 12.
      value = (value * 10 + static_cast<unsigned long>(c - '0')) & 0xFFFFFFFFul;
    }
    return static_cast<uint8_t>(value & 0xFF);
  };
  const auto dot = text.find('.');
  if (dot == std::string::npos) {
    return {part(text), 0};
  }
  return {part(text.substr(0, dot)), part(text.substr(dot + 1))};
}

}  // namespace

AssetDescriptor::AssetDescriptor(const std::string& type, const std::string& id, const std::string& group,
                                 const std::string& name, const std::string& sourceFilename)
    : m_type(type), m_id(id), m_group(group), m_name(name), m_sourceFilename(sourceFilename) {}

AssetManager::AssetManager(const std::string& cataloguePath, const std::string& schemaPath,
                           const std::string& assetFolder) {
  const std::string catalogueText = ReadText(cataloguePath);
  const std::string schemaText = ReadText(schemaPath);

  rapidjson::Document schemaJson;
  schemaJson.Parse(schemaText.data(), schemaText.size());
  // Empty text is a parse error in RapidJSON, so an unreadable schema ends here. The schema is
  // judged first: if both files are unreadable, this is the message the caller sees.
  if (schemaJson.HasParseError()) {
    throw BadFileException("Asset Manager Schema Document is not Valid");
  }
  const rapidjson::SchemaDocument schema(schemaJson);

  rapidjson::Document catalogue;
  catalogue.Parse(catalogueText.data(), catalogueText.size());
  if (catalogue.HasParseError()) {
    throw BadFileException(kFailedValidation);
  }

  rapidjson::SchemaValidator validator(schema);
  if (!catalogue.Accept(validator)) {
    rapidjson::StringBuffer schemaPlace;
    rapidjson::StringBuffer documentPlace;
    validator.GetInvalidSchemaPointer().StringifyUriFragment(schemaPlace);
    validator.GetInvalidDocumentPointer().StringifyUriFragment(documentPlace);
    throw BadFileException(std::string(kFailedValidation) + ": Invalid schema: " + schemaPlace.GetString() +
                           "\nInvalid keyword: " + validator.GetInvalidSchemaKeyword() +
                           "\nInvalid document: " + documentPlace.GetString() + "\n");
  }

  if (!catalogue.IsObject()) {
    throw BadFileException("Wrong File Type String");
  }
  auto filetype = catalogue.FindMember("filetype");
  if (filetype == catalogue.MemberEnd() || !filetype->value.IsString() ||
      std::string(filetype->value.GetString()) != "qarn_assets") {
    throw BadFileException("Wrong File Type String");
  }

  auto versionMember = catalogue.FindMember("version");
  const std::string versionText = versionMember != catalogue.MemberEnd() && versionMember->value.IsString()
                                      ? std::string(versionMember->value.GetString())
                                      : std::string();
  const auto [major, minor] = ReadVersion(versionText);
  // Accepts 0.x and 1.0. A missing or non-string version reads as 0.0 and passes. Another version,
  // such as "1.1", ends the load without an exception and with no assets, so GetAsset then throws
  // for every id.
  if (!(major == 0 || (major == 1 && minor == 0))) {
    return;
  }

  auto assets = catalogue.FindMember("assets");
  if (assets == catalogue.MemberEnd()) {
    return;
  }
  if (!assets->value.IsArray()) {
    throw BadFileException(kFailedValidation);
  }
  for (const auto& element : assets->value.GetArray()) {
    AssetDescriptor descriptor(Text(element, "type"), Text(element, "id"), Text(element, "group"),
                               Text(element, "name"), Text(element, "filename"));
    const std::filesystem::path name(descriptor.SourceFilename());
    const std::filesystem::path fullPath = std::filesystem::path(assetFolder) / name;
    // Must come before the read: joining an absolute name with operator/ would discard the asset
    // folder altogether.
    if (!StaysInside(name)) {
      throw BadFileException("Asset file name leaves the asset folder: " + descriptor.SourceFilename());
    }
    std::string content;
    try {
      content = kit::ReadWholeFile(fullPath.string(), kit::kMaxEffectFileSize);
    } catch (const kit::IoError&) {
      throw BadFileException("Unable to read file " + fullPath.string());
    }
    std::vector<uint8_t> bytes(content.begin(), content.end());
    const std::string id = descriptor.Id();
    // For a repeated id the first entry wins. The later entry's file has been read by then, so it
    // must still exist and be readable.
    if (!m_assets.contains(id)) {
      m_assets.emplace(id, std::make_unique<Asset>(Asset{std::move(descriptor), std::move(bytes)}));
    }
  }
}

// The reference stays valid for the manager's lifetime, since nothing removes or replaces an asset
// after construction.
const Asset& AssetManager::GetAsset(const std::string& id) const {
  auto it = m_assets.find(id);
  if (it == m_assets.end()) {
    throw std::out_of_range("No asset with the id " + id);
  }
  return *it->second;
}

}  // namespace qarn
