/*
 * Translates between the sound-effect events of the active change log and effect records. Reads
 * copy the events into records under shared access and then work on that copy. Changes to an
 * existing event find it by event id under exclusive access and hand the editor a copy of it.
 * Saving, changing and id generation need an editor, while reading does not.
 */
#include "sfx/change_log_sfx_repository.h"

#include <iostream>
#include <stdexcept>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/events.h"

namespace qarn::audio {
namespace {

// The pointer form of any_cast gives null for an empty value or another type, such as a const
// char*, instead of throwing.
const std::string* IdText(const std::any& id) { return std::any_cast<std::string>(&id); }

}  // namespace

CL::Editor& ChangeLogSfxRepository::Editor_() const {
  if (m_editor == nullptr) {
    throw std::logic_error("ChangeLogSfxRepository has no change-log editor");
  }
  return *m_editor;
}

// The path is derived from the effect id, so "knock" gives "knock.sfx", with no directory in
// front.
sfx::SfxDto ChangeLogSfxRepository::MapToDto(const CL::Sfx* event) {
  const CL::SfxProperties properties = event->sfx_properties();
  return sfx::SfxDto::builder()
      .name(properties.name())
      .effectId(properties.effectId())
      .effectPath(properties.effectId() + ".sfx")
      .type(SfxType::PRIMARY)
      .volume(properties.volume())
      .fadeIn(properties.fadeIn())
      .fadeOut(properties.fadeOut())
      .repeats(properties.repeats())
      .eventId(event->EventId())
      .pan(properties.pan())
      .reverb(properties.reverb())
      // The output-path id routes the effect to this machine's device.
      .outputPath(properties.outputPath())
      .build();
}

CL::Sfx ChangeLogSfxRepository::MapToEvent(const sfx::SfxDto& record) {
  CL::SfxProperties properties;
  properties.setEffectId(record.effectId());
  properties.setEffectIdIndex(record.effectIdIndex());
  properties.setName(record.name());
  properties.setVolume(record.volume());
  properties.setPan(record.pan());
  properties.setReverb(record.reverb());
  properties.setFadeIn(record.fadeIn());
  properties.setFadeOut(record.fadeOut());
  properties.setOutputPath(record.outputPath());
  properties.setRepeats(record.repeats());
  std::cout << ("event id " + record.eventId() + "\n") << std::flush;
  return CL::Sfx(0, record.eventId(), properties);
}

std::vector<sfx::SfxDto> ChangeLogSfxRepository::Read_() {
  std::vector<sfx::SfxDto> records;
  if (!HasActiveChangeLog()) {
    return records;
  }
  // Held until the return, so the callers receive plain copies and work on them with the lock
  // released.
  ActiveChangeLogShared access;
  for (const auto& event : access.Get().GetSoundEffects()) {
    records.push_back(MapToDto(event.get()));
  }
  return records;
}

void ChangeLogSfxRepository::Save(sfx::SfxDto record) { Editor_().AddSoundEffect(MapToEvent(record)); }

std::vector<sfx::SfxDto> ChangeLogSfxRepository::Get() { return Read_(); }

std::optional<sfx::SfxDto> ChangeLogSfxRepository::GetById(std::any id) {
  const std::string* text = IdText(id);
  if (text == nullptr) {
    throw std::invalid_argument("ChangeLogSfxRepository::GetById requires a std::string for the event id");
  }
  // One hold of the lock: the core lock cannot be taken twice by one thread.
  for (auto& record : Read_()) {
    if (record.eventId() == *text) {
      // The record belongs to the temporary list from Read_, which ends with this return, so it
      // can be moved out.
      return std::move(record);
    }
  }
  return std::nullopt;
}

void ChangeLogSfxRepository::Update(std::any id, sfx::SfxDto record) {
  // Fetched before the check for a change log, so a missing editor throws even when there is
  // nothing to edit.
  CL::Editor& editor = Editor_();
  if (!HasActiveChangeLog()) {
    return;
  }
  ActiveChangeLogExclusive access;
  for (const auto& event : access.Get().GetSoundEffects()) {
    if (event->EventId() == std::any_cast<std::string>(id)) {
      const CL::Sfx mapped = MapToEvent(record);
      const CL::Sfx current(*event);
      // Only the properties are passed on. The event id and the 0 that MapToEvent puts into the
      // mapped event do not reach the editor.
      editor.EditSoundEffectSFXPropertyValues(current, mapped.sfx_properties());
      return;
    }
  }
}

void ChangeLogSfxRepository::Delete(std::any id) {
  const std::string* text = IdText(id);
  if (text == nullptr) {
    throw std::invalid_argument("ChangeLogSfxRepository::Delete requires a std::string for the event id");
  }
  CL::Editor& editor = Editor_();
  if (!HasActiveChangeLog()) {
    return;
  }
  ActiveChangeLogExclusive access;
  for (const auto& event : access.Get().GetSoundEffects()) {
    if (event->EventId() == *text) {
      // The editor removes the very event we hold a reference to: pass a copy.
      const CL::Sfx copy(*event);
      editor.DeleteSoundEffect(copy);
      // Returning at once also keeps the loop from stepping on through a list that the deletion
      // has just changed.
      return;
    }
  }
}

// A suffix of "7" gives "sfx.7".
std::string ChangeLogSfxRepository::GenerateEventId() { return "sfx." + Editor_().GetNextSfxEventIdSuffix(); }

std::string ChangeLogSfxRepository::PreviewEventId() {
  // The editor may answer "sfx.7" or just "7", and both come out as "sfx.7". Searching backwards
  // from position 0 tests only the start of the text.
  const std::string preview = Editor_().PreviewNextSfxEventId();
  // A whole event id is passed on as it is; a bare suffix gets the prefix, so the
  // preview always equals what GenerateEventId gives next.
  return preview.rfind("sfx.", 0) == 0 ? preview : "sfx." + preview;
}

}  // namespace qarn::audio
