#pragma once
// The keys of the module's controls as a user expects them: a control takes only the
// keys it defines, with the modifiers it defines.

class QCoreApplication;

namespace qarn::qt {

// Qt Quick's buttons, tab buttons, check boxes and combo boxes take Space whatever
// modifier is held with it. From the call on, a focused one takes Space only when no
// modifier is held: Shift+Space (the main window's Stop) and the like go on to the items
// around the control, as a key the control does not take does. A combo box whose list is
// open keeps every key. Installed once on the application; later calls do nothing.
void InstallControlKeys(QCoreApplication& app);

}  // namespace qarn::qt
