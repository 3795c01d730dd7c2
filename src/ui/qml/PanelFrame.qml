import QtQuick

// The panel with a soft shadow around it, for desktops that draw translucent windows. The
// window is larger than the panel by the shadow's width on every side and clear there.
Item {
    id: frame
    property int shadow: 14
    width: body.width + 2 * shadow
    height: body.height + 2 * shadow
    signal closeRequested()

    function focusSearch() { body.focusSearch() }
    // The panel's greatest height; the shadow comes on top.
    property alias maximumHeight: body.maximumHeight

    // Layers of growing size and falling strength make a blur without an effects module.
    Repeater {
        model: frame.shadow
        Rectangle {
            required property int index
            x: frame.shadow - index
            y: frame.shadow - index + 3
            width: body.width + 2 * index
            height: body.height + 2 * index
            radius: 6 + index
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.16 * Math.pow(1 - index / frame.shadow, 2))
        }
    }
    Panel {
        id: body
        x: frame.shadow
        y: frame.shadow
        onCloseRequested: frame.closeRequested()
    }
}
