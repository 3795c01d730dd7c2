#pragma once

class QWindow;

// Asks the window manager to leave a window out of the taskbar and the pager, as a tray's panel
// is. Qt says so for no window type of its own; on X11 the states are set on the window before
// it is mapped (the window manager drops them whenever the window is hidden), elsewhere nothing
// happens. Call it each time before the window is shown.
void keepOutOfTaskbar(QWindow *window);
