#include "ui/PanelPlacement.h"

#include <algorithm>

namespace PanelPlacement {

namespace {
// Keeps [start, start + length) inside [low, high), or at `low` when it is longer.
int clampSpan(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}
} // namespace

Place place(const QRect &screen, const QRect &workArea, std::optional<QPoint> click, QSize panel, int gap) {
    const int left = workArea.left();
    const int top = workArea.top();
    const int right = workArea.left() + workArea.width();
    const int bottom = workArea.top() + workArea.height();
    // Without a click the tray is most often in the top right corner.
    QPoint at = click && screen.contains(*click) ? *click : QPoint(screen.right(), screen.top());

    // The tray's bar lies where the click left the work area; where the work area is the whole
    // screen (as Qt sees it on Wayland), at the screen edge nearest the click, a horizontal one
    // unless the click is much nearer a side.
    const int toTop = at.y() - screen.top();
    const int toBottom = screen.bottom() - at.y();
    const int toLeft = at.x() - screen.left();
    const int toRight = screen.right() - at.x();
    bool barIsHorizontal = 2 * std::min(toLeft, toRight) >= std::min(toTop, toBottom);
    if (at.y() < top || at.y() >= bottom)
        barIsHorizontal = true;
    else if (at.x() < left || at.x() >= right)
        barIsHorizontal = false;

    Place place;
    place.anchors.top = toTop <= toBottom;
    place.anchors.left = toLeft <= toRight;
    int x = 0;
    int y = 0;
    if (barIsHorizontal) {
        x = clampSpan(at.x() - panel.width() / 2, panel.width(), left, right);
        y = place.anchors.top ? top + gap : bottom - panel.height() - gap;
    } else {
        x = place.anchors.left ? left + gap : right - panel.width() - gap;
        y = clampSpan(at.y() - panel.height() / 2, panel.height(), top, bottom);
    }
    x = clampSpan(x, panel.width(), left, right);
    y = clampSpan(y, panel.height(), top, bottom);
    place.topLeft = QPoint(x, y);
    place.anchors.horizontal = place.anchors.left ? x - left : right - (x + panel.width());
    place.anchors.vertical = place.anchors.top ? y - top : bottom - (y + panel.height());
    return place;
}

} // namespace PanelPlacement
