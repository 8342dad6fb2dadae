#pragma once
// Two ordered maps held together: code to name and name to code.

#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>

namespace qarn::networking {

template <typename Name, typename Code>
class BiMap {
 public:
  BiMap(std::initializer_list<std::pair<Code, Name>> pairs) {
    for (const auto& [code, name] : pairs) {
      m_nameOf.emplace(code, name);
      m_codeOf.emplace(name, code);
    }
  }

  // Throw std::invalid_argument "BiMap does not contain value" when absent.
  const Code& GetCode(const Name& name) const {
    const auto found = m_codeOf.find(name);
    if (found == m_codeOf.end())
      throw std::invalid_argument("BiMap does not contain value");
    return found->second;
  }
  const Name& GetName(const Code& code) const {
    const auto found = m_nameOf.find(code);
    if (found == m_nameOf.end())
      throw std::invalid_argument("BiMap does not contain value");
    return found->second;
  }
  size_t size() const { return m_nameOf.size(); }

 private:
  std::map<Code, Name> m_nameOf;
  std::map<Name, Code> m_codeOf;
};

}  // namespace qarn::networking
