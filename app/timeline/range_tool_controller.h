#pragma once
// What the range tools (cut, skip, vamp, repeat, transpose, tempo scale, click) share:
// opening for a new range or an existing event, and turning the window's in and out
// bar and beat back into ticks. GUI thread only.

#include <QString>
#include <QVariant>

#include <cstdint>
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
  // Changes the edited event's start and end, then `value` (when given), then asks for
  // the refresh whatever the outcome. Nothing without an edited event; a range that does
  // not end after it starts is refused in the window and changes nothing.
  void changeRange(const QVariant& inBar, const QVariant& inBeat, const QVariant& outBar, const QVariant& outBeat,
                   std::optional<int> value = std::nullopt);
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
};

}  // namespace qarn::qt
