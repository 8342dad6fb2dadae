#pragma once
// What the range tools (cut, skip, vamp, repeat, transpose, tempo scale, click) share:
// opening for a new range or an existing event, and turning the window's in and out
// bar and beat back into ticks. GUI thread only.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/timeline/edit_tool_controller.h"

namespace qarn::qt {

class RangeToolController : public EditToolController {
  Q_OBJECT

 public:
  using EditToolController::EditToolController;

 protected:
  // The window shows the event's start and end (nearest beat; on the score's own beats
  // when not `withClicks`), its id, and is in edit mode; the event is remembered.
  // False without a window.
  bool openEdit(cmn::QarnEvent* event, bool withClicks = true);
  // The tick of the in position, raised to the song's start tick. In edit mode, an in
  // position the user left as it opened keeps the event's own start: reopening snaps to
  // the nearest beat, and an OK that changes only a value must not move the event.
  uint32_t startTick(const QVariant& bar, const QVariant& beat) const;
  // The tick of the out position, never raised; the event's own end when left as opened.
  uint32_t endTick(const QVariant& bar, const QVariant& beat) const;
  struct Range {
    uint32_t start = 0;
    uint32_t end = 0;
  };
  // The window's range as ticks (see startTick and endTick) when it ends after it starts;
  // otherwise the window shows why and there is none.
  std::optional<Range> acceptedRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar,
                                     const QVariant& outBeat);
  // Hands a new event of the tool's kind over the window's range, made as
  // Event(start, end, event id, value); nothing when the range is refused.
  template <typename Event, typename Value>
  void createInRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar, const QVariant& outBeat,
                     Value value) {
    if (const std::optional<Range> range = acceptedRange(inBar, inBeat, outBar, outBeat)) {
      Event event(range->start, range->end, eventId_(), value);
      addEvent(event);
    }
  }
  // Changes the edited event's start and end, then its value through `setValue` (when
  // given), then asks for the refresh whatever the outcome. Nothing without an edited
  // event; a range that does not end after it starts is refused in the window and
  // changes nothing.
  void changeRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar, const QVariant& outBeat,
                   const std::function<void(cmn::QarnEvent&)>& setValue = nullptr);
  // The same with a whole-number value.
  void changeRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar, const QVariant& outBeat,
                   int value);
  // Shows the edited event's count (half steps, a percent) in the window as it is, also
  // one beyond the limits the window now offers (a log made before they narrowed).
  void showStoredCount(int count);
  // Whether `count` is the one showStoredCount showed: handed back unchanged.
  bool isStoredCount(int count) const { return m_storedCount == count; }
  // Refuses a count outside from..to in the window with `reason`, unless it is the
  // stored one: an OK keeps what the user left alone. Says whether it may be used. The
  // window hands a count over as typed, one beyond the limits for text that is no whole
  // number.
  bool acceptCount(int count, int from, int to, const char* reason);
  // Connects the window's two request signals and closing signal (signatures as the
  // window declares them) and the panel's two beat-list requests.
  void connectRangeSignals(const char* createSignal, const char* createSlot, const char* changeSignal,
                           const char* changeSlot, const char* closingSignal, const char* closingSlot);

 private:
  struct Opened {
    QString bar;
    int beat = 0;
  };
  static bool Same_(const std::optional<Opened>& opened, const QVariant& bar, const QVariant& beat);

  std::optional<Opened> m_openedIn;
  std::optional<Opened> m_openedOut;
  std::optional<int> m_storedCount;
};

}  // namespace qarn::qt
