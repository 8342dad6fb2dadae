#pragma once
// The rows of the marker and event lists, as they travel between the lists, the edit
// controller, the main controller and the timeline.

#include <cstdint>
#include <string>

#include <QString>

namespace cmn {
class QarnEvent;
}

namespace qarn::qt {

struct MarkerInfoItem {
  std::string name;
  std::string location;
  uint32_t tick = 0;
  // Rows match for selection when name and tick agree.
  bool sameMarker(const MarkerInfoItem& other) const { return name == other.name && tick == other.tick; }
};

struct EventInfoItem {
  uint32_t start = 0;
  uint32_t end = 0;
  uint8_t code = 0;
  QString countText;
  bool paired = false;

  static EventInfoItem fromEvent(const cmn::QarnEvent& event);
  friend bool operator==(const EventInfoItem&, const EventInfoItem&) = default;
};

// The value column of an event row: counts ("3x", "∞"), half steps ("+2", "-3"),
// tempo percent ("95%"), an effect's name or an OSC message's description.
QString EventCountText(const cmn::QarnEvent& event);
// "▶ thunder" for "/qarn/sfx/thunder/play"; an empty action or a missing ending '/'
// gives the trimmed message.
QString DescribeOscMessage(const std::string& message);

}  // namespace qarn::qt
