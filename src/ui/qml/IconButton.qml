import QtQuick
import Quenlor.Controllers

// A borderless button that shows only a symbol. `tip` is its tooltip, `label` the name a screen
// reader reads (the tooltip unless given); keyboard focus shows as a ring.
Pressable {
    id: control
    property string symbol
    property color symbolColor: "black"
    property color focusColor: "#3b82f6"
    property int symbolSize: 16
    property int padding: 3
    property string tip
    property string label: tip
    implicitWidth: symbolSize + 2 * padding
    implicitHeight: symbolSize + 2 * padding
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: control.down ? Qt.rgba(0.5, 0.5, 0.5, 0.28) : control.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.focusColor
    }
    Symbol {
        anchors.centerIn: parent
        name: control.symbol
        color: control.symbolColor
        size: control.symbolSize
        opacity: control.enabled ? 1 : 0.4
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
