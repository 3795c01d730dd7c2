import QtQuick
import QtQuick.Controls

// A borderless button that shows only a symbol. `tip` is its tooltip, `label` the name a screen
// reader reads (the tooltip unless given); keyboard focus shows as a ring.
ToolButton {
    id: control
    property string symbol
    property color symbolColor: "black"
    property color focusColor: "#3b82f6"
    property int symbolSize: 16
    property string tip
    property string label: tip
    flat: true
    padding: 3
    focusPolicy: Qt.StrongFocus
    implicitWidth: symbolSize + 2 * padding
    implicitHeight: symbolSize + 2 * padding
    Accessible.role: Accessible.Button
    Accessible.name: label
    contentItem: Symbol { name: control.symbol; color: control.symbolColor; size: control.symbolSize; opacity: control.enabled ? 1 : 0.4 }
    background: Rectangle {
        radius: 5
        color: control.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.focusColor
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
