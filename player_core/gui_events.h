#pragma once
// Timeline items seen as change-log events, so that code written for events can
// list the bars and beats, keys, meters, pages and tempos of a song: each adapter
// takes its tick, code and value from the item it wraps. The item must outlive the
// adapter.

#include "core/qarn_event.h"
#include "core/timeline_items.h"

namespace gui {

// value: the bar and beat text ("12:3").
class BarsBeats : public cmn::QarnEvent {
 public:
  explicit BarsBeats(const TL::BarsBeats* item);
};

// value: the key's name ("Eb").
class Key : public cmn::QarnEvent {
 public:
  explicit Key(const TL::Key* item);
};

// value: the meter ("4/4").
class Meter : public cmn::QarnEvent {
 public:
  explicit Meter(const TL::Meter* item);
  const TL::Meter* get_wrapped() const { return m_item; }

 private:
  const TL::Meter* m_item;
};

// int value: the page number.
class PageNum : public cmn::QarnEvent {
 public:
  explicit PageNum(const TL::PageNum* item);
};

// value: the tempo per click of the meter given by meter(); empty until then.
class Tempo : public cmn::QarnEvent {
 public:
  explicit Tempo(const TL::Tempo* item);
  void meter(const TL::Meter* meter);

 private:
  const TL::Tempo* m_item;
};

}  // namespace gui
