#pragma once
// One flow-control status for the user interface: a type text ("Vamp", "Repeat",
// "Skip", "Caesura" or "") and a count.

#include <string>
#include <utility>

namespace gui {

class StatusFlowControl {
 public:
  StatusFlowControl() = default;
  StatusFlowControl(std::string type, int count) : m_type(std::move(type)), m_count(count) {}

  std::string GetType() const { return m_type; }
  int GetCount() const { return m_count; }
  // SendStatusFlowControl on notify::guiDispatcher.
  void Send() const;

  friend bool operator==(const StatusFlowControl&, const StatusFlowControl&) = default;

 private:
  std::string m_type;
  int m_count = 0;
};

}  // namespace gui
