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
    readonly property var layers: Array.from({ length: shadow }, (_, i) => ({
        x: shadow - i, y: shadow - i + 3, width: body.width + 2 * i, height: body.height + 2 * i,
        radius: 6 + i, alpha: 0.16 * Math.pow(1 - i / shadow, 2) }))
    Repeater {
        model: frame.layers
        Rectangle {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            radius: modelData.radius
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, modelData.alpha)
        }
    }
    Panel {
        id: body
        x: frame.shadow
        y: frame.shadow
        onCloseRequested: frame.closeRequested()
    }
}
