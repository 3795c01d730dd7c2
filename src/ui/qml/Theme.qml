pragma Singleton
import QtQuick

// Colours and text sizes of the views, taken from the desktop's palette so that light and dark
// both work. One instance per engine: every view draws with the same palette.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property color background: palette.window
    readonly property color primary: palette.windowText
    readonly property color accent: palette.highlight
    readonly property color accentText: palette.highlightedText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.38)
    readonly property color quaternary: Qt.rgba(primary.r, primary.g, primary.b, 0.10)
    readonly property color orange: "#e8890c"
    readonly property color green: "#2fa84f"
    readonly property color red: "#d93a32"
    readonly property color divider: Qt.rgba(primary.r, primary.g, primary.b, 0.12)
    // The panel's outer edge: visible on a white window behind a light panel and on a dark desktop.
    readonly property color edge: Qt.rgba(primary.r, primary.g, primary.b, 0.28)
    readonly property int caption: 11
    readonly property int callout: 12
    readonly property int headline: 13
    // The label column of a row's details: as wide as its longest label.
    readonly property real detailLabelWidth: Math.max(labelMetrics.advanceWidth("Voraussetzung"),
                                                      labelMetrics.advanceWidth("Veröffentlicht")) + 1
    readonly property FontMetrics labelMetrics: FontMetrics { font.pixelSize: 11 }

    function tint(c: color, opacity: real): color { return Qt.rgba(c.r, c.g, c.b, opacity) }
}
