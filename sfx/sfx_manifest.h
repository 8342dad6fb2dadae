#pragma once
// The installed effect manifest: "manifest.json" in the effect folder (the second
// generic data location joined with "qarn_data/sfx"), naming the primary and
// ambient effects with their ids, display names and file paths. Filled by the
// constructor and only read afterwards.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "sfx/sfx_type.h"
#include "sfx/sfx_vector.h"

namespace qarn::sfx {

class SfxManifest {
 public:
  // Reads the installed manifest. No manifest (or no second data location) gives
  // empty lists and one line on standard output; a malformed manifest or a missing
  // effect file throws std::runtime_error, a negative count std::invalid_argument.
  SfxManifest();
  // The same, from the manifest in `effectFolder`.
  explicit SfxManifest(const std::filesystem::path& effectFolder);
  SfxManifest(const SfxManifest&) = default;
  SfxManifest& operator=(const SfxManifest&) = default;
  virtual ~SfxManifest() = default;

  // The effect folder of this machine, empty when there is no second data location.
  static std::filesystem::path InstalledEffectFolder();

  audio::sfx::SfxVector AmbientEffects() const { return m_ambient; }
  audio::sfx::SfxVector SoundEffects() const { return m_primary; }
  bool HasEffectId(const std::string& id) const;
  std::optional<std::string> displayName(const std::string& id);
  std::optional<std::string> path(const std::string& id);
  std::optional<audio::SfxType> type(const std::string& id);

 private:
  void loadFromFile_(audio::SfxType kind);

  std::filesystem::path m_folder;
  std::unordered_map<std::string, std::string> m_displayNames;
  audio::sfx::SfxVector m_ambient;
  audio::sfx::SfxVector m_primary;
};

}  // namespace qarn::sfx
