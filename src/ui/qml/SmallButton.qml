import QtQuick
import Quenlor.Controllers

// A small push button; prominent ones are filled with the tint colour. Keyboard focus shows as a
// ring in the focus colour.
Pressable {
    id: control
    property string text
    property bool prominent: false
    property color tint: "#3b82f6"
    property color textColor: "black"
    property color focusColor: tint
    property string tip
    implicitWidth: Math.ceil(label.implicitWidth) + 18
    implicitHeight: Math.max(20, Math.ceil(label.implicitHeight) + 6)
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: tip
    Accessible.onPressAction: control.clicked()
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: control.prominent ? (control.down ? Qt.darker(control.tint, 1.2) : control.tint)
                                 : (control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.3) : Qt.rgba(0.5, 0.5, 0.5, 0.16))
        border.width: control.prominent ? 0 : 0.5
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        // The ring stands apart from the button by a gap in the window's colour, so that it
        // shows around a filled button of the same colour too.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: parent.radius + 4
            color: "transparent"
            border.width: 2
            border.color: control.focusColor
            visible: control.visualFocus
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: parent.radius - 2
                color: "transparent"
                border.width: 2
                border.color: Theme.background
            }
        }
    }
    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        textFormat: Text.PlainText
        text: control.text
        font.pixelSize: 11
        font.weight: control.prominent ? Font.DemiBold : Font.Normal
        color: control.prominent ? "white" : control.textColor
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // The tooltip is made on the first hover: most buttons never show theirs.
    onHoveredChanged: if (hovered && tip.length > 0) tipLoader.active = true
    Loader {
        id: tipLoader
        active: false
        sourceComponent: PlainToolTip { delay: 600 }
        onLoaded: {
            const shown = tipLoader.item as PlainToolTip
            shown.target = control
            shown.text = Qt.binding(() => control.tip)
            shown.wanted = Qt.binding(() => control.tip.length > 0 && control.hovered)
        }
    }
}
