import QtQuick
import Quenlor.Controllers

// A row's download: a slim bar and its cancel button. The percentage is in the status line
// below the name, once. The row's loader binds what it shows.
Row {
    id: download
    property real progress
    property string toolId
    property int barWidth
    spacing: 4
    Rectangle {
        id: bar
        objectName: "progressBar"
        anchors.verticalCenter: parent.verticalCenter
        width: download.barWidth
        height: 4
        radius: 2
        color: Theme.quaternary
        // Read by screen readers as a progress bar from 0 to 1.
        readonly property real value: Math.max(0, Math.min(1, download.progress))
        readonly property real minimumValue: 0
        readonly property real maximumValue: 1
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Download"
        Rectangle { width: bar.value * parent.width; height: parent.height; radius: 2; color: Theme.accent }
    }
    IconButton {
        anchors.verticalCenter: parent.verticalCenter
        symbol: "xmark.circle.fill"
        symbolColor: Theme.secondary
        symbolSize: 14
        tip: "Abbrechen"
        onClicked: PanelController.cancelDownload(download.toolId)
    }
}
