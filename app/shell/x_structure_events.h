#pragma once
// X structure events that Qt does not act on, kept from the X library.
//
// Qt hands every X event it does not handle itself to its OpenGL integration, which runs
// it through the X library's event conversion on the GUI thread. A window manager sends
// one such event (ReparentNotify) each time it frames or lets go of a window. The render
// threads meanwhile read replies on the same X library connection (the OpenGL driver asks
// for its window's geometry every frame), and a reply read between the two looks the
// conversion takes at the connection's last sequence number makes the X library print
// "Xlib: sequence lost (...) in reply type 0x15!" and number the event wrongly. Qt does
// nothing with these events, so they end here. GUI thread only; nothing off X11.

namespace qarn::qt {

// Installs the filter once per application (again for a later one).
void IgnoreUnusedStructureEvents();

// Whether the application's connection to its X display has broken (the server killed
// or crashed, a remote connection lost): nothing can be shown any more. False off X11.
// Any thread.
bool DisplayConnectionBroken();

}  // namespace qarn::qt
