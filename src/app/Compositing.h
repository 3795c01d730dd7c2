#pragma once

// Whether the desktop draws windows through a compositor, so that a window may have
// translucent parts (the panel's shadow). Wayland always does; on X11 a compositing manager
// owns the _NET_WM_CM_S<screen> selection.
bool desktopComposites();
