import QtQuick
import QtQuick.Controls

// A small push button; prominent ones are filled with the tint colour. Keyboard focus shows as a
// ring in the focus colour.
Button {
    id: control
    property bool prominent: false
    property color tint: "#3b82f6"
    property color textColor: "black"
    property color focusColor: tint
    property string tip
    font.pixelSize: 11
    font.weight: prominent ? Font.DemiBold : Font.Normal
    topPadding: 3
    bottomPadding: 3
    leftPadding: 9
    rightPadding: 9
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.description: tip
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.prominent ? "white" : control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 20
        radius: 5
        color: control.prominent ? (control.down ? Qt.darker(control.tint, 1.2) : control.tint)
                                 : (control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.3) : Qt.rgba(0.5, 0.5, 0.5, 0.16))
        border.width: control.prominent ? 0 : 0.5
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            radius: parent.radius + 2
            color: "transparent"
            border.width: 2
            border.color: control.focusColor
            visible: control.visualFocus
        }
    }
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 600
}
