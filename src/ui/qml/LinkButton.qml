import QtQuick
import Quenlor.Controllers

// A text link ("Alle aktualisieren", "Versionshinweise öffnen"): reachable by Tab and read as a link.
Pressable {
    id: control
    property string text
    property color color: "blue"
    property int pixelSize: 11
    implicitWidth: Math.ceil(label.implicitWidth) + 2
    implicitHeight: Math.ceil(label.implicitHeight) + 2
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: control.clicked()
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.color
    }
    Text {
        id: label
        x: 1
        y: 1
        textFormat: Text.PlainText
        text: control.text
        font.pixelSize: control.pixelSize
        font.underline: control.hovered
        color: control.color
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
