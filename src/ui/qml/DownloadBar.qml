import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenlor.Controllers

// A row's download: a slim bar and its cancel button. The percentage is in the status line
// below the name, once. The row's loader binds what it shows.
RowLayout {
    id: download
    property real progress
    property string toolId
    property int barWidth
    spacing: 4
    ProgressBar {
        id: bar
        objectName: "progressBar"
        Layout.preferredWidth: download.barWidth
        Layout.alignment: Qt.AlignVCenter
        value: download.progress
        Accessible.name: "Download"
        background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.quaternary }
        contentItem: Item {
            implicitHeight: 4
            Rectangle { width: bar.visualPosition * parent.width; height: parent.height; radius: 2; color: Theme.accent }
        }
    }
    IconButton {
        symbol: "xmark.circle.fill"
        symbolColor: Theme.secondary
        symbolSize: 14
        tip: "Abbrechen"
        onClicked: PanelController.cancelDownload(download.toolId)
    }
}
