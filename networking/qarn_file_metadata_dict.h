#pragma once
// The server's description of an audio show's files: per file (keyed by its song
// number or name) a set of named text values. Text form: one JSON object whose members
// are objects of strings or numbers, for example
//   {"12": {"name": "Overture", "size": 1000}}
// Numbers are kept as their text. Anything else is refused.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace qarn::meta {

class QarnFileMetadataDict {
 public:
  using Fields = std::map<std::string, std::string>;

  // Throws std::invalid_argument "Malformed file metadata" for any other text.
  static std::unique_ptr<QarnFileMetadataDict> CreateFromString(std::string_view text);

  const std::map<std::string, Fields>& Files() const { return m_files; }
  // Throws std::out_of_range for an unknown file.
  const Fields& Get(const std::string& file) const { return m_files.at(file); }

 private:
  std::map<std::string, Fields> m_files;
};

}  // namespace qarn::meta
