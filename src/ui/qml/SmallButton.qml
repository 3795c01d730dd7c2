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
        textFormat: Text.PlainText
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
                border.color: control.palette.window
            }
        }
    }
    // The tooltip is made on the first hover: most buttons never show theirs.
    onHoveredChanged: if (hovered && tip.length > 0) tipLoader.active = true
    Loader {
        id: tipLoader
        active: false
        sourceComponent: PlainToolTip { delay: 600 }
        onLoaded: {
            const shown = tipLoader.item as PlainToolTip
            shown.text = Qt.binding(() => control.tip)
            shown.visible = Qt.binding(() => control.tip.length > 0 && control.hovered)
        }
    }
    // Return and Enter press the focused button as Space does, and never reach the row behind it.
    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
}
