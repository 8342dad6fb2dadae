/*
 * Adapts timeline items to cmn::QarnEvent by passing tick and event code to the base and setting
 * the value from the item, which must not be null. Tempo text waits for a meter.
 */
#include "player_core/gui_events.h"

namespace gui {

BarsBeats::BarsBeats(const TL::BarsBeats* item)
    : cmn::QarnEvent(TL::BarsBeats::evt_code, item->tick, 0, item->tick, "") {
  SetValue(TL::as_string(*item));
}

Key::Key(const TL::Key* item) : cmn::QarnEvent(TL::Key::evt_code, item->tick, 0, item->tick, "") {
  SetValue(TL::as_string(*item));
}

Meter::Meter(const TL::Meter* item) : cmn::QarnEvent(TL::Meter::evt_code, item->tick, 0, item->tick, ""), m_item(item) {
  SetValue(TL::as_string(*item));
}

PageNum::PageNum(const TL::PageNum* item) : cmn::QarnEvent(TL::PageNum::evt_code, item->tick, 0, item->tick, "") {
  SetIntValue(static_cast<int>(item->page));
}

Tempo::Tempo(const TL::Tempo* item)
    : cmn::QarnEvent(TL::Tempo::evt_code, item->tick, 0, item->tick, ""), m_item(item) {}

void Tempo::meter(const TL::Meter* meter) {
  // Null keeps the current value; a further meter replaces it.
  if (meter != nullptr)
    SetValue(TL::as_string(*m_item, *meter));
}

}  // namespace gui
