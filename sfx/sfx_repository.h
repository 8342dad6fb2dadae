#pragma once
// The store of the show's effect records. Ids travel as std::string inside std::any.

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxRepository {
 public:
  virtual ~SfxRepository() = default;
  virtual void Save(sfx::SfxDto record) = 0;
  virtual std::vector<sfx::SfxDto> Get() = 0;
  virtual std::optional<sfx::SfxDto> GetById(std::any id) = 0;
  virtual void Update(std::any id, sfx::SfxDto record) = 0;
  virtual void Delete(std::any id) = 0;
  virtual std::string GenerateEventId() = 0;
  virtual std::string PreviewEventId() = 0;
};

}  // namespace qarn::audio
