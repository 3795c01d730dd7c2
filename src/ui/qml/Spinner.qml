import QtQuick

// A turning arc while something runs without a known end: the catalogue loading, a row
// verifying or installing. `label` is what a screen reader reads.
Item {
    id: spinner
    property string label
    property bool running: true
    implicitWidth: 22
    implicitHeight: 22
    Accessible.role: Accessible.Animation
    Accessible.name: label
    Symbol {
        id: arc
        anchors.centerIn: parent
        name: "progress.arc"
        color: Theme.secondary
        size: Math.round(Math.min(spinner.width, spinner.height) * 0.85)
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
