import QtQuick
import QtQuick.Controls

// A text link ("Alle aktualisieren", "Versionshinweise öffnen"): reachable by Tab and read as a link.
AbstractButton {
    id: control
    property color color: "blue"
    property int pixelSize: 11
    padding: 1
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: text
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font.pixelSize: control.pixelSize
        font.underline: control.hovered
        color: control.color
    }
    background: Rectangle {
        radius: 3
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.color
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    // Return and Enter press the focused button as Space does, and never reach the row behind it.
    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
}
