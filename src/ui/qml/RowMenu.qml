import QtQuick
import Quenlor.Controllers

// A row's "…" menu, made when it is first opened. The row's loader binds its entries.
FittingMenu {
    id: rowMenu
    objectName: "rowMenu"
    // {title, command, destructive, separator, toolId} each.
    property var entries: []
    Repeater {
        model: rowMenu.entries
        delegate: MenuEntry {
            id: menuEntry
            required property var modelData
            text: menuEntry.modelData.title
            separator: menuEntry.modelData.separator
            destructive: menuEntry.modelData.destructive
            onTriggered: PanelController.perform(menuEntry.modelData.toolId, menuEntry.modelData.command)
        }
    }
}
