#pragma once
// The sound-effect instances of the active change log as effect records. Reads take
// the change log's shared lock, so a reload never holds up the show's playback;
// edits go through a change-log editor, which must be handed in (the repository
// made without one can only read).

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "sfx/sfx_repository.h"

namespace CL {
class Editor;
class Sfx;
}  // namespace CL

namespace qarn::audio {

class ChangeLogSfxRepository : public SfxRepository {
 public:
  ChangeLogSfxRepository() = default;
  // The editor is not owned and must outlive the repository's edits.
  explicit ChangeLogSfxRepository(CL::Editor* editor) : m_editor(editor) {}
  ChangeLogSfxRepository(const ChangeLogSfxRepository&) = default;
  ChangeLogSfxRepository& operator=(const ChangeLogSfxRepository&) = default;
  ~ChangeLogSfxRepository() override = default;

  void SetEditor(CL::Editor* editor) { m_editor = editor; }

  // Adds the record as a new instance. Throws std::logic_error without an editor.
  void Save(sfx::SfxDto record) override;
  // Every instance, in the change log's order; empty when no change log is active.
  std::vector<sfx::SfxDto> Get() override;
  std::optional<sfx::SfxDto> GetById(std::any id) override;
  void Update(std::any id, sfx::SfxDto record) override;
  void Delete(std::any id) override;
  std::string GenerateEventId() override;
  // The id the next GenerateEventId gives, not taken.
  std::string PreviewEventId() override;

 private:
  static sfx::SfxDto MapToDto(const CL::Sfx* event);
  static CL::Sfx MapToEvent(const sfx::SfxDto& record);
  static std::vector<sfx::SfxDto> Read_();
  CL::Editor& Editor_() const;

  CL::Editor* m_editor = nullptr;
};

}  // namespace qarn::audio
