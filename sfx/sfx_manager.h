#pragma once
// Plays the show's effect events by small integer player ids: one managed player per
// event, made through the cross-thread players, with the installed effect lists and
// an output-path table of its own. Calls into one manager must not overlap.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "core/data_vector.h"
#include "sfx/audio_path.h"
#include "sfx/managed_sfx_player.h"
#include "sfx/sfx_dto.h"
#include "sfx/sfx_player_interface.h"
#include "sfx/sfx_vector.h"

namespace qarn::audio {

class SfxManager {
 public:
  using PlayerFactory = std::function<std::unique_ptr<SfxPlayerInterface>(const sfx::SfxDto&)>;

  // Loads the lists from the installed manifest; a failure is printed, not thrown.
  SfxManager();
  // The same from the manifest in `effectFolder`, with players from `factory`
  // (cross-thread players when empty).
  SfxManager(std::filesystem::path effectFolder, PlayerFactory factory);
  ~SfxManager();

  int AddPath(const AudioPath& path);
  // The id of a player that plays the same effect over the same song intervals, -1
  // when the effect is not in its type's list, else a new player's id.
  int AddPlayer(sfx::SfxDto record);
  int AddPlayer(std::unique_ptr<SfxPlayerInterface> player);
  void ForEachPlayer(const std::function<void(int)>& call);
  // Throws std::out_of_range "invalid map<K, T> key" for an unknown id.
  const sfx::SfxDto& GetSfxDto(int id) const;
  sfx::SfxVector& GetAmbientList();
  sfx::SfxVector& GetSfxList();
  int GetPathIdType(const qarn::core::DataVector& name);
  const AudioPathManager& GetPathManager() const { return m_pathManager; }
  void SetPlayerOutputPath(int playerId, int pathId);
  // An AMBIENT player that is playing is left alone; others (re)start.
  void Play(int playerId, int fadeMs);
  void Stop(int playerId, int unused);
  void SetAmbient(int playerId);
  void StopAmbient();
  void StopAllEffects();
  void StopAmbientEffects();
  void StopPrimaryEffects();
  void WaitForAllToComplete();

 private:
  void Load_(int listType);
  ManagedSfxPlayer* Find_(int id);

  int m_currentAmbient = 0;
  AudioPathManager m_pathManager;
  int m_nextPlayerId = 0;
  std::map<int, std::unique_ptr<ManagedSfxPlayer>> m_players;
  sfx::SfxVector m_primary;
  sfx::SfxVector m_ambient;
  bool m_loaded = false;
  bool m_ambientActive = false;
  std::map<qarn::core::DataVector, int> m_pathIds;
  std::filesystem::path m_folder;
  PlayerFactory m_factory;
};

}  // namespace qarn::audio
