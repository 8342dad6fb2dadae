#pragma once
// An X colormap of a window's own. Qt gives every window of one visual the same
// colormap, and a screen grab that builds the screen from its windows (xwd -root, some
// screen-sharing servers) reads all windows that share visual and colormap through the
// lowest of them. The X server blanks what covers that window, so every window over the
// main window came out black. With a colormap of its own each window is read through
// itself. GUI thread only; does nothing off X11.

class QWindow;

namespace qarn::qt {

// Gives the top-level `window`, whose platform window was just created, a colormap of
// its own for its visual.
void GiveOwnColormap(QWindow* window);

// Frees the colormap GiveOwnColormap made, as the platform window goes.
void ReleaseOwnColormap(QWindow* window);

}  // namespace qarn::qt
