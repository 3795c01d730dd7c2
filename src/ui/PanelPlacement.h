#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the panel goes: at the tray icon the user clicked, else in the corner of the work area
// nearest to the click, never in the middle of the screen.
namespace PanelPlacement {

// The edges of the screen the panel keeps to (two that meet in a corner) and its distance from
// each: what a compositor that places the panel itself is asked for.
struct Anchored {
    bool top = true;
    bool left = false;
    int horizontal = 0; // from the left or the right edge of the screen
    int vertical = 0;   // from the top or the bottom edge of the work area
};

struct Place {
    QPoint topLeft;   // on the screen, for a window that places itself
    Anchored anchors; // the same place for a compositor that places the panel
};

// `click` is where the tray host says the icon was clicked (screen coordinates), if it said so.
// The panel lies against the screen edge nearest the click (where the tray's bar is), centred on
// the click along that edge, and is kept whole inside the work area.
Place place(const QRect &screen, const QRect &workArea, std::optional<QPoint> click, QSize panel,
            int gap = 0);

} // namespace PanelPlacement
