import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The toolbox's own update window. Texts and buttons come from `updateWindow`.
Rectangle {
    id: root
    // Wide enough for the buttons in one line, with the margin on the right as on the left.
    width: Math.max(480, 20 + 56 + content.spacing + buttons.implicitWidth + 20)
    height: Math.max(160, content.implicitHeight + 40)
    color: theme.background
    property Theme theme: Theme {}
    // The controls take their colours from the same palette as our own drawing, so that a
    // palette given to the application (a dark theme) reaches them too; disabled controls keep
    // the application's disabled colours.
    palette.active.window: theme.background
    palette.active.windowText: theme.primary
    palette.active.base: theme.palette.base
    palette.active.alternateBase: theme.palette.alternateBase
    palette.active.text: theme.palette.text
    palette.active.button: theme.palette.button
    palette.active.buttonText: theme.palette.buttonText
    palette.active.highlight: theme.accent
    palette.active.highlightedText: theme.accentText
    palette.active.placeholderText: theme.tertiary
    palette.active.toolTipBase: theme.palette.base
    palette.active.toolTipText: theme.palette.text
    palette.inactive.window: theme.background
    palette.inactive.windowText: theme.primary
    palette.inactive.base: theme.palette.base
    palette.inactive.alternateBase: theme.palette.alternateBase
    palette.inactive.text: theme.palette.text
    palette.inactive.button: theme.palette.button
    palette.inactive.buttonText: theme.palette.buttonText
    palette.inactive.highlight: theme.accent
    palette.inactive.highlightedText: theme.accentText
    palette.inactive.placeholderText: theme.tertiary
    palette.inactive.toolTipBase: theme.palette.base
    palette.inactive.toolTipText: theme.palette.text

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        Image { source: "image://symbol/app"; sourceSize: Qt.size(56, 56); Layout.alignment: Qt.AlignTop; Accessible.ignored: true }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Text { textFormat: Text.PlainText; objectName: "updateTitle"; text: updateWindow.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: theme.primary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Text { textFormat: Text.PlainText; objectName: "updateMessage"; visible: text.length > 0; text: updateWindow.message; font.pixelSize: 12; color: theme.secondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            ProgressBar { visible: updateWindow.busy; indeterminate: !updateWindow.showProgress; value: updateWindow.progress; Layout.fillWidth: true }
            Rectangle {
                visible: updateWindow.notes.length > 0
                Layout.fillWidth: true
                implicitHeight: Math.min(notesText.implicitHeight + 16, 220)
                radius: 6
                color: theme.tint(theme.primary, 0.05)
                Flickable {
                    id: notesView
                    objectName: "notesBox"
                    anchors.fill: parent
                    anchors.margins: 8
                    contentHeight: notesText.implicitHeight
                    clip: true
                    TextEdit { id: notesText; textFormat: TextEdit.PlainText; width: notesView.width; text: updateWindow.notes; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; font.pixelSize: 12; color: theme.primary }
                }
            }
            RowLayout {
                id: buttons
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 8
                SmallButton { visible: updateWindow.offersInstall; text: "Diese Version überspringen"; textColor: theme.primary; onClicked: updateWindow.skip() }
                Item { Layout.fillWidth: true }
                SmallButton { visible: updateWindow.offersInstall; text: "Später erinnern"; textColor: theme.primary; onClicked: updateWindow.remindLater() }
                SmallButton { visible: updateWindow.offersInstall; objectName: "installUpdate"; text: "Installieren"; prominent: true; tint: theme.accent; onClicked: updateWindow.install() }
                SmallButton { visible: updateWindow.offersDownloadPage; text: "Download-Seite öffnen"; prominent: true; tint: theme.accent; onClicked: updateWindow.openDownloadPage() }
                SmallButton { visible: !updateWindow.offersInstall && !updateWindow.busy; text: updateWindow.offersDownloadPage ? "Schließen" : "OK"; textColor: theme.primary; onClicked: updateWindow.close() }
            }
        }
    }
}
