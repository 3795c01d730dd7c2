#pragma once

#include <QPoint>
#include <optional>

// Where the user clicked the tray icon, as the StatusNotifier host told us with Activate(x, y).
// Qt's tray icon drops those coordinates; a D-Bus hook of Qt's reads them from the call before
// Qt hands it on.
namespace TrayClick {

// Starts listening; once per process.
void follow();

// The point of the last activation of the icon, if the host passed one (hosts that do not know
// the place pass 0, 0).
std::optional<QPoint> last();

} // namespace TrayClick
