#pragma once

#include <QStringList>

// What the Wayland compositor of this session offers, asked before Qt connects to it, and the
// platform the tray runs on as a result.
namespace WaylandSession {

// The compositor's layer shell, which the panel speaks (LayerShell) where it is offered.
inline constexpr char layerShellInterface[] = "zwlr_layer_shell_v1";

// The names of the globals the compositor announces; empty outside a Wayland session or when it
// cannot be reached.
QStringList globals();

// Picks Qt's platform before the application object is made, unless the user chose one
// (QT_QPA_PLATFORM), and lets Qt leave the role of a window without a window manager to
// LayerShell: native Wayland where the compositor lets a surface keep to a screen corner
// (the layer shell); X11 through XWayland where it does not but X11 is there, because an X11
// window may place itself there; native Wayland otherwise.
void choosePlatform();

} // namespace WaylandSession
