import QtQuick

// One entry of a FittingMenu: a text to choose, a caption that only explains (not enabled), or a
// separator line. The menu marks it while the mouse is over it or the arrows brought the mark
// there, and emits `triggered` when it is chosen.
Item {
    id: entry
    property string text
    property bool separator: false
    property bool destructive: false
    property int pixelSize: 13
    // Whether the entry is part of the menu at all (a note that applies only sometimes).
    property bool shown: true
    // Set by the menu.
    property bool highlighted: false
    property bool joined: false
    signal triggered()
    // For the menu: the pointer came or went, or the entry was clicked.
    signal pointerEntered()
    signal pointerExited()
    signal chosen()
    visible: shown
    enabled: !separator
    width: parent ? parent.width : implicitWidth
    implicitWidth: separator ? 0 : label.implicitWidth + 24
    implicitHeight: separator ? 9 : label.implicitHeight + 8
    Accessible.role: separator ? Accessible.Separator : Accessible.MenuItem
    Accessible.name: text
    Accessible.onPressAction: entry.chosen()
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 4
        visible: entry.highlighted
        color: Theme.accent
    }
    Text {
        id: label
        objectName: "menuLabel"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24
        textFormat: Text.PlainText
        text: entry.separator ? "" : entry.text
        font.pixelSize: entry.pixelSize
        elide: Text.ElideRight
        color: entry.highlighted ? Theme.accentText : !entry.enabled ? Theme.tertiary
             : entry.destructive ? Theme.red : Theme.primary
    }
    Rectangle {
        visible: entry.separator
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        width: parent.width - 16
        height: 1
        color: Theme.divider
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: entry.pointerEntered()
        onExited: entry.pointerExited()
        onClicked: entry.chosen()
    }
}
