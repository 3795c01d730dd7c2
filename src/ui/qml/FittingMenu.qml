import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry, never cut to a fixed width, and kept inside the window
// (a menu in the panel cannot reach beyond it).
Menu {
    id: menu
    margins: 6
    width: {
        var widest = 0
        for (var i = 0; i < count; ++i) {
            var entry = itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.ceil(Math.max(120, widest + leftPadding + rightPadding))
    }
}
