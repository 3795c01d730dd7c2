import QtQuick
import QtQuick.Controls

// A borderless button that shows only a symbol.
ToolButton {
    id: control
    property string symbol
    property color symbolColor: "black"
    property int symbolSize: 16
    property string tip
    flat: true
    padding: 3
    implicitWidth: symbolSize + 2 * padding
    implicitHeight: symbolSize + 2 * padding
    contentItem: Symbol { name: control.symbol; color: control.symbolColor; size: control.symbolSize; opacity: control.enabled ? 1 : 0.4 }
    background: Rectangle { radius: 5; color: control.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 600
}
