#pragma once
// A MIDI source or destination as the user interface lists it: its device index
// (what settings files store) and its display name.

#include <string>
#include <utility>

class MidiEndPoint {
 public:
  // The index is assigned before use.
  MidiEndPoint() = default;
  MidiEndPoint(int index, std::string name) : m_index(index), m_name(std::move(name)) {}

  int GetSourceIndex() const { return m_index; }
  std::string GetSourceName() const { return m_name; }

 private:
  int m_index = 0;
  std::string m_name;
};
