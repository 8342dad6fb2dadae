/*
 * Turns a song's effect events into calls on the effect manager. PrepareAmbientSfx builds a record
 * that carries the song and tick range of an event and registers it as a stopped player;
 * ProcessAmbientEvents later compares each such record with the ticks being played and starts or
 * stops its player. Triggered events take another route, matching players by event id. The bridge
 * keeps no playback state itself.
 */
#include "sfx/bridge/sfx_callback_impl.h"

#include <limits>
#include <shared_mutex>

#include "core/data_vector.h"
#include "core/events.h"
#include "player_core/active_song_number.h"
#include "sfx/song_interval.h"

namespace qarn {

SfxCallbackImpl::SfxCallbackImpl() : SfxCallbackImpl(std::make_unique<audio::SfxManager>()) {}

SfxCallbackImpl::SfxCallbackImpl(std::unique_ptr<audio::SfxManager> manager) : m_manager(std::move(manager)) {}

SfxCallbackImpl::~SfxCallbackImpl() = default;

void SfxCallbackImpl::StopAllEffects() { m_manager->StopAllEffects(); }
void SfxCallbackImpl::StopAmbientEffects() { m_manager->StopAmbientEffects(); }
void SfxCallbackImpl::StopPrimaryEffects() { m_manager->StopPrimaryEffects(); }

void SfxCallbackImpl::TriggerSfx(CL::SfxAmbient& effect) { TriggerByEventId_(effect.EventId()); }
void SfxCallbackImpl::TriggerSfx(CL::Sfx& effect) { TriggerByEventId_(effect.EventId()); }

// Several players may carry the same event id, and each of them is started; with no match the call
// does nothing.
void SfxCallbackImpl::TriggerByEventId_(const std::string& eventId) {
  m_manager->ForEachPlayer([&](int id) {
    if (m_manager->GetSfxDto(id).eventId() == eventId) {
      m_manager->Play(id, 0);
    }
  });
}

void SfxCallbackImpl::PrepareAmbientSfx(CL::SfxAmbient& effect, ActiveSongNumber& songNumber) {
  const CL::SfxProperties& properties = effect.sfx_properties();
  audio::sfx::SfxVector& ambient = m_manager->GetAmbientList();
  const size_t index = ambient.Find(properties.effectId().c_str());
  // An unknown effect gives the all-ones index, which GetPath refuses (out_of_range).
  const char* path = ambient.GetPath(index);
  std::string song;
  {
    // The block ends the shared lock as soon as the song number is copied, so it is not held
    // during the manager calls below.
    std::shared_lock lock(songNumber);
    song = songNumber.GetLocked();
  }
  const audio::sfx::SfxDto record = audio::sfx::SfxDto::builder()
                                        .name(properties.name())
                                        .outputPath(properties.outputPath())
                                        .effectId(properties.effectId())
                                        .effectPath(path != nullptr ? path : "")
                                        .type(audio::SfxType::AMBIENT)
                                        .effectIdIndex(properties.effectIdIndex())
                                        .fadeIn(0)
                                        .fadeOut(0)
                                        .volume(properties.volume())
                                        .reverb(properties.reverb())
                                        .pan(properties.pan())
                                        .addActiveInterval(audio::SongInterval(song, effect.start(), effect.end()))
                                        .build();
  // Reached only once the effect's path has been found, so a failed lookup leaves no player
  // behind. The output path and the stop both need the id returned here.
  const int id = m_manager->AddPlayer(record);
  const int pathId = m_manager->GetPathIdType(core::DataVector(std::string_view(properties.outputPath())));
  m_manager->SetPlayerOutputPath(id, pathId);
  m_manager->Stop(id, 0);
}

void SfxCallbackImpl::ProcessAmbientEvents(unsigned fromTick, unsigned toTick, std::string songNumber) {
  m_manager->ForEachPlayer([&](int id) {
    const audio::sfx::SfxDto record = m_manager->GetSfxDto(id);
    if (record.type() == audio::SfxType::PRIMARY) {
      return;
    }
    // Decided afresh for every player on each call, with no memory of the last one: Play is called
    // again for each tick range inside the interval, and Stop again for each one outside.
    if (record.isActiveInterval(songNumber, fromTick, toTick)) {
      m_manager->Play(id, 0);
    } else {
      m_manager->Stop(id, 0);
    }
  });
}

}  // namespace qarn
