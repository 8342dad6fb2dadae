/*
 * Reads the effect folder's manifest into a primary and an ambient list, and keeps players under
 * integer ids that later calls use to play, stop or reroute them. The constructor loads both
 * lists, and the list getters may load again. AddPlayer() reuses the player of an equal cue and
 * turns down a record whose effect id its list lacks. SetAmbient() and StopAmbient() track one
 * current ambient id and an active flag.
 */
#include "sfx/sfx_manager.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "core/versions.h"
#include "kit/cout_buffer.h"
#include "kit/files.h"
#include "kit/json_tree.h"
#include "sfx/sfx_manifest.h"
#include "sfx/sfx_player.h"
#include "sfx/song_interval.h"

namespace qarn::audio {
namespace {

constexpr size_t kAbsent = std::numeric_limits<size_t>::max();
const char kParseError[] = "Error parsing sound effects manifest";

using kit::JsonNode;

// A missing key and a value that is not a string both throw, which ends the whole load, not just
// this entry.
std::string Text(const JsonNode& entry, const char* key) {
  const JsonNode* value = entry.Find(key);
  if (value == nullptr || value->type != JsonNode::Type::String) {
    throw std::runtime_error(kParseError);
  }
  return value->text;
}

// Compares pair by pair in list order, so the same songs in another order count as different, and
// an interval that is not a SongInterval matches nothing. Two empty lists are the same.
bool SameIntervals(const sfx::SfxDto& a, const sfx::SfxDto& b) {
  const auto& x = a.activeIntervals();
  const auto& y = b.activeIntervals();
  if (x.size() != y.size()) {
    return false;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    const auto* p = dynamic_cast<const SongInterval*>(x[i].get());
    const auto* q = dynamic_cast<const SongInterval*>(y[i].get());
    if (p == nullptr || q == nullptr || p->index() != q->index() || p->start() != q->start() || p->end() != q->end()) {
      return false;
    }
  }
  return true;
}

}  // namespace

SfxManager::SfxManager() : SfxManager(qarn::sfx::SfxManifest::InstalledEffectFolder(), nullptr) {}

SfxManager::SfxManager(std::filesystem::path effectFolder, PlayerFactory factory)
    : m_folder(std::move(effectFolder)), m_factory(std::move(factory)) {
  if (!m_factory) {
    m_factory = [](const sfx::SfxDto& record) {
      return std::unique_ptr<SfxPlayerInterface>(sfx::GetSfxPlayer(record));
    };
  }
  // A failed load is printed, not passed on, so the manager still comes up. If the first load
  // throws, the second is not tried here.
  try {
    Load_(1);
    Load_(0);
  } catch (const std::exception& error) {
    std::cout << "The Population of SFX Manager has failed: " << error.what() << std::endl;
  }
}

SfxManager::~SfxManager() = default;

void SfxManager::Load_(int listType) {
  sfx::SfxVector& list = listType == 1 ? m_primary : m_ambient;
  const char* arrayKey = listType == 1 ? "sfx" : "ambient";
  const char* countKey = listType == 1 ? "count" : "ambientCount";
  const std::filesystem::path manifest = m_folder / "manifest.json";
  std::error_code error;
  if (m_folder.empty() || !std::filesystem::exists(manifest, error)) {
    std::cout << "No SFX Manifest Found. Returning with no SFX in Manager." << std::endl;
    m_loaded = true;
    return;
  }
  const std::string text = kit::ReadWholeFile(manifest.string(), kit::kMaxEffectManifestSize);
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
  // Stays 0 when the key is absent, not an integer or beyond 32 bits: 3000000000 gives 0, while -5
  // is read and refused below. The loop further down goes by the entries, not by this number.
  int64_t count = 0;
  if (const JsonNode* value = metadata->Find(countKey); value != nullptr && value->type == JsonNode::Type::Integer &&
                                                        value->integer >= std::numeric_limits<int32_t>::min() &&
                                                        value->integer <= std::numeric_limits<int32_t>::max()) {
    count = value->integer;
  }
  if (count < 0) {
    throw std::invalid_argument("Size is too large");
  }
  // No version counts as 1.0 and an unreadable one as 0.0; the check below refuses both. 1.1
  // passes, 2.0 does not.
  cmn::FileVersion version(1, 0);
  if (const JsonNode* value = metadata->Find("version"); value != nullptr && value->type == JsonNode::Type::String) {
    try {
      version = cmn::FileVersion(std::string_view(value->text));
    } catch (const std::exception&) {
      version = cmn::FileVersion(0, 0);
    }
  }
  if (version.GetMajor() == 0 || version == cmn::FileVersion(1, 0) || version >= cmn::FileVersion(2, 0)) {
    throw std::runtime_error("Unsupported sfx manifest version");
  }
  const JsonNode* entries = document.Find(arrayKey);
  if (entries == nullptr) {
    throw std::runtime_error("No sound effects available");
  }
  if (entries->type != JsonNode::Type::Array) {
    throw std::runtime_error(kParseError);
  }
  // The count only sizes the list up to the entries the file holds.
  list.Resize(std::max<size_t>(kit::RoomFor(count, entries->items.size()), list.Count()));
  for (const JsonNode& entry : entries->items) {
    const std::string id = Text(entry, "id");
    std::string path = m_folder.string() + "/" + Text(entry, "path");
    // Only ambient paths have backslashes turned into slashes; primary paths are kept as the
    // manifest gives them.
    if (listType == 0) {
      std::replace(path.begin(), path.end(), '\\', '/');
    }
    list.Add(id.c_str());
    list.SetPath(list.Count() - 1, path.c_str());
  }
  m_loaded = true;
}

int SfxManager::AddPath(const AudioPath& path) {
  const int id = m_pathManager.AddPath(path);
  m_pathIds[qarn::core::DataVector(path.Name())] = id;
  return id;
}

int SfxManager::AddPlayer(sfx::SfxDto record) {
  for (auto& [id, managed] : m_players) {
    // Equal records over different songs are different cues.
    if (managed->Player().PlaysSameSfx(record) && SameIntervals(managed->Player().SfxData(), record)) {
      return id;
    }
  }
  // An unknown effect gives -1 before a player is made. The id is taken after the factory has
  // returned, so a throwing factory uses up no id.
  const sfx::SfxVector& list = record.type() == SfxType::PRIMARY ? m_primary : m_ambient;
  if (list.Find(record.effectId().c_str()) == kAbsent) {
    return -1;
  }
  auto player = m_factory(record);
  const int id = m_nextPlayerId++;
  m_players[id] = std::make_unique<ManagedSfxPlayer>(std::move(player));
  return id;
}

// Takes the player as it is, with no search for an equal one and no look in the lists.
int SfxManager::AddPlayer(std::unique_ptr<SfxPlayerInterface> player) {
  const int id = m_nextPlayerId++;
  m_players[id] = std::make_unique<ManagedSfxPlayer>(std::move(player));
  return id;
}

void SfxManager::ForEachPlayer(const std::function<void(int)>& call) {
  for (const auto& [id, managed] : m_players) {
    call(id);
  }
}

// An unknown id throws here, while Play(), Stop() and SetPlayerOutputPath() ignore one.
const sfx::SfxDto& SfxManager::GetSfxDto(int id) const {
  auto it = m_players.find(id);
  if (it == m_players.end()) {
    throw std::out_of_range("invalid map<K, T> key");
  }
  return it->second->Player().SfxData();
}

// An empty ambient list is loaded again on every call, and without the constructor's catch a bad
// manifest throws to the caller.
sfx::SfxVector& SfxManager::GetAmbientList() {
  if (m_ambient.Count() == 0) {
    Load_(0);
  }
  return m_ambient;
}

sfx::SfxVector& SfxManager::GetSfxList() {
  if (!m_loaded) {
    Load_(1);
  }
  return m_primary;
}

int SfxManager::GetPathIdType(const qarn::core::DataVector& name) { return m_pathIds[name]; }

ManagedSfxPlayer* SfxManager::Find_(int id) {
  auto it = m_players.find(id);
  return it == m_players.end() ? nullptr : it->second.get();
}

void SfxManager::SetPlayerOutputPath(int playerId, int pathId) {
  ManagedSfxPlayer* managed = Find_(playerId);
  if (managed == nullptr) {
    return;
  }
  // If the lookup throws, the player is left as it is; a device that cannot be set is logged and
  // does not stop the caller.
  const wchar_t* device = nullptr;
  try {
    device = m_pathManager.GetDeviceIdFromPathId(pathId);
  } catch (...) {
    return;
  }
  try {
    managed->Player().SetOutputDevice(device);
  } catch (const std::exception& error) {
    kit::WriteErrorLine(std::string("Sound effect output: ") + error.what());
  }
}

void SfxManager::Play(int playerId, int fadeMs) {
  ManagedSfxPlayer* managed = Find_(playerId);
  if (managed == nullptr) {
    return;
  }
  // Advances re-cue every active ambient: one already sounding carries on.
  if (managed->Player().SfxData().type() == SfxType::AMBIENT && !managed->Player().Done()) {
    return;
  }
  managed->Play(fadeMs);
}

void SfxManager::Stop(int playerId, int) {
  if (ManagedSfxPlayer* managed = Find_(playerId)) {
    managed->Stop();
  }
}

// With 4 current and active, SetAmbient(4) does nothing, and SetAmbient(7) stops 4 before it
// starts 7.
void SfxManager::SetAmbient(int playerId) {
  if (m_ambientActive) {
    if (playerId == m_currentAmbient) {
      return;
    }
    Stop(m_currentAmbient, 1000);
    m_currentAmbient = playerId;
    Play(playerId, 1000);
    return;
  }
  Play(playerId, 1000);
  m_ambientActive = true;
  m_currentAmbient = playerId;
}

void SfxManager::StopAmbient() {
  if (m_ambientActive) {
    Stop(m_currentAmbient, 1000);
    // The current id is kept, but with the flag cleared a later SetAmbient() with that same id
    // plays it again.
    m_ambientActive = false;
  }
}

void SfxManager::StopAllEffects() {
  for (auto& [id, managed] : m_players) {
    managed->Stop();
  }
}

void SfxManager::StopAmbientEffects() {
  for (auto& [id, managed] : m_players) {
    // Goes by the record's type, so ambient players started directly through Play() are stopped
    // too.
    if (managed->Player().SfxData().type() == SfxType::AMBIENT) {
      managed->Stop();
    }
  }
}

void SfxManager::StopPrimaryEffects() {
  for (auto& [id, managed] : m_players) {
    if (managed->Player().SfxData().type() == SfxType::PRIMARY) {
      managed->Stop();
    }
  }
}

// Blocks the calling thread and waits for one player at a time, so it returns only after the
// slowest.
void SfxManager::WaitForAllToComplete() {
  for (auto& [id, managed] : m_players) {
    managed->WaitUntilDone();
  }
}

}  // namespace qarn::audio
