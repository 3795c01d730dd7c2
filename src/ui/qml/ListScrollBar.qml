import QtQuick

// A slim scroll bar for a list: it shows while the list moves and while the pointer is over it,
// and fades after. Its handle can be dragged; a press beside the handle moves a page that way.
Item {
    id: bar
    required property Flickable view
    readonly property real extent: Math.max(0, view.contentHeight - view.height)
    // How far down the list is, from 0 to 1.
    readonly property real position: extent > 0 ? Math.max(0, Math.min(1, (view.contentY - view.originY) / extent)) : 0
    readonly property bool needed: view.visibleArea.heightRatio < 1 && extent > 0
    readonly property bool active: view.moving || area.containsMouse || area.pressed
    width: 12
    visible: needed
    Accessible.role: Accessible.ScrollBar
    Accessible.name: "Bildlauf"

    function scrollTo(fraction: real) {
        view.contentY = view.originY + Math.max(0, Math.min(1, fraction)) * extent
    }

    Rectangle {
        id: handle
        anchors.right: parent.right
        anchors.rightMargin: 2
        width: area.containsMouse || area.pressed ? 8 : 6
        height: Math.max(24, bar.view.visibleArea.heightRatio * bar.height)
        y: bar.position * (bar.height - height)
        radius: width / 2
        color: area.pressed ? Theme.secondary : Theme.tertiary
        opacity: bar.active ? 1 : 0
        Behavior on opacity {
            enabled: !bar.active
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { duration: 200 }
            }
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        property real grab: -1
        onPressed: (mouse) => {
            if (mouse.y >= handle.y && mouse.y <= handle.y + handle.height) {
                grab = mouse.y - handle.y
            } else {
                grab = -1
                const page = bar.extent > 0 ? bar.view.height / bar.extent : 1
                bar.scrollTo(bar.position + (mouse.y < handle.y ? -page : page))
            }
        }
        onReleased: grab = -1
        onPositionChanged: (mouse) => {
            if (pressed && grab >= 0 && bar.height > handle.height)
                bar.scrollTo((mouse.y - grab) / (bar.height - handle.height))
        }
    }
}
