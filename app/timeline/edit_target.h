#pragma once
// What an event edit tool needs of the edit controller: the seven operations that add or
// change one change-log event. The edit controller implements it; tool tests record calls.

#include <cstdint>
#include <string>

#include "core/event_properties.h"
#include "core/qarn_event.h"

namespace qarn::qt {

class EditTarget {
 public:
  virtual ~EditTarget() = default;

  // The new event the caller built; the target may give it an id.
  virtual void onQarnMakeEvent(cmn::QarnEvent& event) = 0;
  virtual void onQarnEditEventStartEndValues(cmn::QarnEvent& event, uint32_t startValue, uint32_t endValue) = 0;
  virtual void onQarnEditEventStringValues(cmn::QarnEvent& event, std::string value) = 0;
  virtual void onQarnEditEventIntValues(cmn::QarnEvent& event, int value) = 0;
  virtual void onQarnEditEventFloatValues(cmn::QarnEvent& event, float value) = 0;
  virtual void EditEventSFXPropertyValues(cmn::QarnEvent& event, CL::SfxProperties properties) = 0;
  virtual void EditEventOscPropertyValues(cmn::QarnEvent& event, CL::OscProperties properties) = 0;
};

}  // namespace qarn::qt
