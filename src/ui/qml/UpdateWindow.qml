import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenlor.Controllers

// The toolbox's own update window. Texts and buttons come from UpdateWindowController.
Surface {
    id: root
    // Wide enough for the buttons in one line, with the margin on the right as on the left.
    width: Math.max(480, 20 + 56 + content.spacing + buttons.implicitWidth + 20)
    height: Math.max(160, content.implicitHeight + 40)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        Image { source: "image://symbol/app"; sourceSize.width: 56; sourceSize.height: 56; Layout.alignment: Qt.AlignTop; Accessible.ignored: true }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Text { textFormat: Text.PlainText; objectName: "updateTitle"; text: UpdateWindowController.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Text { textFormat: Text.PlainText; objectName: "updateMessage"; visible: text.length > 0; text: UpdateWindowController.message; font.pixelSize: 12; color: Theme.secondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            ProgressBar { visible: UpdateWindowController.busy; indeterminate: !UpdateWindowController.showProgress; value: UpdateWindowController.progress; Layout.fillWidth: true }
            Rectangle {
                visible: UpdateWindowController.notes.length > 0
                Layout.fillWidth: true
                implicitHeight: Math.min(notesText.implicitHeight + 16, 220)
                radius: 6
                color: Theme.tint(Theme.primary, 0.05)
                Flickable {
                    id: notesView
                    objectName: "notesBox"
                    anchors.fill: parent
                    anchors.margins: 8
                    contentHeight: notesText.implicitHeight
                    clip: true
                    TextEdit { id: notesText; textFormat: TextEdit.PlainText; width: notesView.width; text: UpdateWindowController.notes; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; font.pixelSize: 12; color: Theme.primary }
                }
            }
            RowLayout {
                id: buttons
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 8
                SmallButton { visible: UpdateWindowController.offersInstall; text: "Diese Version überspringen"; textColor: Theme.primary; onClicked: UpdateWindowController.skip() }
                Item { Layout.fillWidth: true }
                SmallButton { visible: UpdateWindowController.offersInstall; text: "Später erinnern"; textColor: Theme.primary; onClicked: UpdateWindowController.remindLater() }
                SmallButton { visible: UpdateWindowController.offersInstall; objectName: "installUpdate"; text: "Installieren"; prominent: true; tint: Theme.accent; onClicked: UpdateWindowController.install() }
                SmallButton { visible: UpdateWindowController.offersDownloadPage; text: "Download-Seite öffnen"; prominent: true; tint: Theme.accent; onClicked: UpdateWindowController.openDownloadPage() }
                SmallButton { visible: !UpdateWindowController.offersInstall && !UpdateWindowController.busy; text: UpdateWindowController.offersDownloadPage ? "Schließen" : "OK"; textColor: Theme.primary; onClicked: UpdateWindowController.close() }
            }
        }
    }
}
