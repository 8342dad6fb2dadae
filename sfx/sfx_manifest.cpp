/*
 * Fills two effect lists, ambient and primary, and one shared map from effect id to display name
 * out of manifest.json in an effect folder. The constructor runs loadFromFile_ once for each list,
 * so the file is read and parsed twice, and a failure in either pass leaves the constructor as an
 * exception. A pass checks metadata, count, version and entries in that order, which decides the
 * error a manifest with several problems reports. The lookups afterwards only search what those
 * passes stored.
 */
#include "sfx/sfx_manifest.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

#include <QStandardPaths>
#include <QStringList>

#include "core/versions.h"
#include "kit/files.h"
#include "kit/json_tree.h"

namespace qarn::sfx {
namespace {

const char kParseError[] = "Error parsing sound effects manifest";

using kit::JsonNode;

// Reads a member that an entry must have. If it is absent or not a string, the whole load fails
// instead of that entry being skipped.
std::string TextMember(const JsonNode& entry, const char* key) {
  const JsonNode* value = entry.Find(key);
  if (value == nullptr || value->type != JsonNode::Type::String) {
    throw std::runtime_error(kParseError);
  }
  return value->text;
}

// A version that is absent or not a string becomes 1.0, which the caller's range check refuses;
// false means the text was there but FileVersion threw on it. Either way the caller ends in the
// same "Unsupported" error.
bool ReadVersion(const JsonNode& metadata, cmn::FileVersion& version) {
  const JsonNode* text = metadata.Find("version");
  if (text == nullptr || text->type != JsonNode::Type::String) {
    version = cmn::FileVersion(1, 0);
    return true;
  }
  try {
    version = cmn::FileVersion(std::string_view(text->text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::filesystem::path SfxManifest::InstalledEffectFolder() {
  const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  // The folder is built from the location at index 1, so a list of one is not enough. The empty
  // path returned then is taken by loadFromFile_ as having no manifest.
  if (locations.size() < 2) {
    return {};
  }
  return std::filesystem::path(locations.at(1).toStdString()) / "qarn_data/sfx";
}

SfxManifest::SfxManifest() : SfxManifest(InstalledEffectFolder()) {}

// The order of the two loads shows when an id is in both lists: the display name kept is the
// ambient one, loaded first, while path() and type() search the primary list first.
SfxManifest::SfxManifest(const std::filesystem::path& effectFolder) : m_folder(effectFolder) {
  loadFromFile_(audio::SfxType::AMBIENT);
  loadFromFile_(audio::SfxType::PRIMARY);
}

bool SfxManifest::HasEffectId(const std::string& id) const {
  // Find answers with the largest size_t for an id it does not hold; path() and type() test for
  // the same value.
  constexpr size_t kAbsent = std::numeric_limits<size_t>::max();
  return m_primary.Find(id.c_str()) != kAbsent || m_ambient.Find(id.c_str()) != kAbsent;
}

std::optional<std::string> SfxManifest::displayName(const std::string& id) {
  auto it = m_displayNames.find(id);
  if (it == m_displayNames.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<std::string> SfxManifest::path(const std::string& id) {
  for (const auto* list : {&m_primary, &m_ambient}) {
    const size_t index = list->Find(id.c_str());
    if (index != std::numeric_limits<size_t>::max()) {
      // Building a std::string from a null pointer is undefined, so an effect without a path gives
      // empty text. An unknown id gives nullopt instead, which lets callers tell the two apart.
      const char* text = list->GetPath(index);
      return std::string(text ? text : "");
    }
  }
  return std::nullopt;
}

std::optional<audio::SfxType> SfxManifest::type(const std::string& id) {
  if (m_primary.Find(id.c_str()) != std::numeric_limits<size_t>::max()) {
    return audio::SfxType::PRIMARY;
  }
  if (m_ambient.Find(id.c_str()) != std::numeric_limits<size_t>::max()) {
    return audio::SfxType::AMBIENT;
  }
  return std::nullopt;
}

// The kind selects the array key, the count key and the list to fill; the rest of the method works
// through those three, so both kinds pass the same checks. A kind other than these two loads
// nothing.
void SfxManifest::loadFromFile_(audio::SfxType kind) {
  const char* listKey = nullptr;
  const char* countKey = nullptr;
  audio::sfx::SfxVector* list = nullptr;
  if (kind == audio::SfxType::AMBIENT) {
    listKey = "ambient";
    countKey = "ambientCount";
    list = &m_ambient;
  } else if (kind == audio::SfxType::PRIMARY) {
    listKey = "sfx";
    countKey = "count";
    list = &m_primary;
  } else {
    return;
  }

  const std::string folder = m_folder.string();
  const std::filesystem::path manifestPath = m_folder / "manifest.json";
  // The empty folder needs its own test: joined with the file name it would give a relative path,
  // and a manifest.json in the working directory would be read.
  if (m_folder.empty() || !std::filesystem::exists(manifestPath)) {
    std::cout << "No SFX Manifest Found. Returning with no SFX in Manager." << std::endl;
    return;
  }

  // A device or an oversized file in its place is refused with a line naming it;
  // nesting too deep for the reader is a parse error like any other.
  const std::string text = kit::ReadWholeFile(manifestPath.string(), kit::kMaxEffectManifestSize);
  const kit::JsonReadResult parsed = kit::ReadJson(text);
  if (!parsed.tree || parsed.tree->type != JsonNode::Type::Object) {
    throw std::runtime_error(kParseError);
  }
  const JsonNode& document = *parsed.tree;
  const JsonNode* metadata = document.Find("metadata");
  if (metadata == nullptr) {
    throw std::runtime_error("No metadata available for sound effects");
  }
  if (metadata->type != JsonNode::Type::Object) {
    throw std::runtime_error(kParseError);
  }

  // A missing or non-integer count sizes nothing; Add grows the list as needed.
  int64_t count = 0;
  // A count outside 32 bits is treated like a missing one: 3000000000 leaves count at 0, while -5
  // is in range, is taken over and is refused below.
  if (const JsonNode* value = metadata->Find(countKey); value != nullptr && value->type == JsonNode::Type::Integer &&
                                                        value->integer >= std::numeric_limits<int32_t>::min() &&
                                                        value->integer <= std::numeric_limits<int32_t>::max()) {
    count = value->integer;
  }
  if (count < 0) {
    throw std::invalid_argument("Size is too large");
  }

  cmn::FileVersion version;
  // ReadVersion must come first, because it fills the version that the comparisons read. 1.1 and
  // 1.9 pass; 1.0 and 2.0 do not.
  if (!ReadVersion(*metadata, version) || version < cmn::FileVersion(1, 1) || version >= cmn::FileVersion(2, 0)) {
    throw std::runtime_error("Unsupported sfx manifest version");
  }

  const JsonNode* entries = document.Find(listKey);
  if (entries == nullptr) {
    throw std::runtime_error("No sound effects available");
  }
  if (entries->type != JsonNode::Type::Array) {
    throw std::runtime_error(kParseError);
  }
  // The count only sizes the list up to the entries the file holds.
  list->Resize(std::max<size_t>(kit::RoomFor(count, entries->items.size()), list->Count()));

  // Missing files are collected over the whole array and thrown once after the loop, so one error
  // names every absent file of this list.
  std::string missing;
  for (const JsonNode& entry : entries->items) {
    const std::string id = TextMember(entry, "id");
    const std::string name = TextMember(entry, "name");
    std::string fullPath = folder + "/" + TextMember(entry, "path");
    // Done before the existence test, so that an entry path of fx\boom.wav under /data is looked
    // up and stored as /data/fx/boom.wav. Backslashes in the folder part are replaced too.
    std::replace(fullPath.begin(), fullPath.end(), '\\', '/');
    if (std::filesystem::exists(fullPath)) {
      list->Add(id.c_str());
      // The path is set by position, so this must directly follow the Add that put the entry at
      // the end of the list.
      list->SetPath(list->Count() - 1, fullPath.c_str());
      // emplace keeps the name already stored when an id comes up again.
      m_displayNames.emplace(id, name);
    } else {
      missing += "\tMissing: " + fullPath + "\n";
    }
  }
  if (!missing.empty()) {
    throw std::runtime_error(
        "The SFX manifest failed to find certain files, indicating the SFX install has failed or was corrupted. "
        "Please contact QARN. The following errors were found:\n" +
        missing);
  }
}

}  // namespace qarn::sfx
