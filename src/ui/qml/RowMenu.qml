import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenlor.Controllers

// A row's "…" menu, made when it is first opened. The row's loader binds its entries.
FittingMenu {
    id: rowMenu
    objectName: "rowMenu"
    // {title, command, destructive, separator, toolId} each.
    property var entries: []
    Repeater {
        model: rowMenu.entries
        delegate: MenuItem {
            id: menuEntry
            required property var modelData
            text: menuEntry.modelData.title
            enabled: !menuEntry.modelData.separator
            height: menuEntry.modelData.separator ? 9 : implicitHeight
            Accessible.role: menuEntry.modelData.separator ? Accessible.Separator : Accessible.MenuItem
            // A separator is a line across the entry.
            contentItem: Text {
                objectName: "menuLabel"
                textFormat: Text.PlainText
                text: menuEntry.modelData.separator ? "" : menuEntry.modelData.title
                color: menuEntry.highlighted ? Theme.accentText : menuEntry.modelData.destructive ? Theme.red : Theme.primary
                font.pixelSize: 13
                verticalAlignment: Text.AlignVCenter
                Rectangle { visible: menuEntry.modelData.separator; anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: Theme.divider }
            }
            onTriggered: PanelController.perform(menuEntry.modelData.toolId, menuEntry.modelData.command)
        }
    }
}
