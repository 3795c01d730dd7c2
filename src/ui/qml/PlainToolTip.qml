import QtQuick

// A tooltip whose text is shown as it is, never read as markup: tips may carry names from a feed.
// It shows `delay` ms after it is wanted (while its target is hovered), above its target where
// there is room, else below it, always inside the window; it goes as soon as it is no longer
// wanted. It is drawn above the window's content, so that no list clips it.
Item {
    id: tip
    property Item target
    property string text
    property int delay: 600
    property bool wanted: false
    readonly property bool shown: wanted && ready
    property bool ready: false
    onWantedChanged: {
        ready = false
        if (wanted)
            later.restart()
        else
            later.stop()
    }
    Timer {
        id: later
        interval: tip.delay
        onTriggered: {
            if (!tip.target || !tip.target.Window.window)
                return
            tip.parent = tip.target.Window.contentItem
            tip.place()
            tip.ready = true
        }
    }
    visible: shown
    z: 1001
    width: box.width
    height: box.height
    function place() {
        const area = parent
        const at = target.mapToItem(area, target.width / 2, 0)
        x = Math.max(6, Math.min(area.width - width - 6, Math.round(at.x - width / 2)))
        const above = at.y - height - 4
        y = Math.round(above >= 2 ? above : at.y + target.height + 4)
    }
    Rectangle {
        id: box
        width: Math.min(label.implicitWidth, 300) + 12
        height: label.height + 8
        radius: 4
        color: Theme.palette.base
        border.width: 1
        border.color: Theme.edge
        Text {
            id: label
            x: 6
            y: 4
            width: Math.min(implicitWidth, 300)
            textFormat: Text.PlainText
            text: tip.text
            font.pixelSize: Theme.callout
            wrapMode: Text.Wrap
            color: Theme.palette.text
        }
    }
}
