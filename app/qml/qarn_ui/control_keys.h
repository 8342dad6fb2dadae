#pragma once
// The keys of the module's controls as a user expects them: a control takes only the
// keys it defines, with the modifiers it defines; the keyboard always has a place; and
// the transport's Stop reaches the music from every window.

#include <functional>

class QCoreApplication;
class QWindow;

namespace qarn::qt {

// Qt Quick's buttons, tab buttons, check boxes and combo boxes take Space whatever
// modifier is held with it. From the call on, a focused one takes Space only when no
// modifier is held: Shift+Space (the main window's Stop) and the like go on to the items
// around the control, as a key the control does not take does. A combo box whose list is
// open keeps every other key; Shift+Space closes its list without choosing and goes on.
// A focused control that is disabled (a "-" that reached its least value, an Undo with
// nothing left to undo) hands the keyboard to the control after it in its window's Tab
// order, or before it when it was the last; this holds too for a window that gets the
// keyboard back and finds its focused control disabled meanwhile.
// Installed once on the application; later calls do nothing.
void InstallControlKeys(QCoreApplication& app);

// Shift+Space calls `stop` before any control of the window sees the key, so that the
// music stops from a tool window, a manager or a question as from the main window. Only a
// free-text field with the keyboard keeps it (it types a space; a field whose validator
// refuses a space, a count or a bar number, has no use for one); a combo box whose list
// is open closes it without choosing and stops as any control does; a held key stops once. In `main`, whose own transport keys take
// the key no control took, it acts only where those keys are not reached: in a popup or
// menu of the window (About, Jump to Bar) and in a field that takes no space. Lives as
// long as `main`.
void InstallStopKey(QWindow& main, std::function<void()> stop);

}  // namespace qarn::qt
