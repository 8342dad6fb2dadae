#pragma once
// The effect screens' reading of the installed effect manifest: the (display name,
// effect id) pairs that their effect choices list. The manifest is "manifest.json"
// in the installed effect folder (qarn::sfx::SfxManifest::InstalledEffectFolder).
// Failures are std::runtime_error with the screens' texts: "Cannot open the manifest
// file" (NoEffectManifest when there is none to open), "Error parsing sound effects
// manifest", "No metadata available for sound effects", and per reader below.

#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

namespace qarn::qt {

// No manifest is installed (or this machine has no effect folder): a machine without
// effects, which the effect manager shows as such. Its text is the same "Cannot open
// the manifest file", so callers that only need the effects treat it as any failure.
class NoEffectManifest : public std::runtime_error {
 public:
  NoEffectManifest() : std::runtime_error("Cannot open the manifest file") {}
};

using EffectEntry = std::pair<QString, QString>;  // display name, effect id

// Every "sfx" entry, then every "ambient" entry, in file order (an absent "ambient"
// counts as empty). Without "sfx": "No sound effects available".
std::vector<EffectEntry> ReadAllEffects();
// Every "ambient" entry. Without "ambient": "No ambient effects available".
std::vector<EffectEntry> ReadAmbientEffects();
// The "ambient" and "sfx" entries together, sorted by name (case-sensitive, upper
// case first). Unless both arrays are present: "No ambient effects available".
std::vector<EffectEntry> ReadEffectsByName();

}  // namespace qarn::qt
