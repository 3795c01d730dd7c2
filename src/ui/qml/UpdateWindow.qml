import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The toolbox's own update window. Texts and buttons come from `updateWindow`.
Rectangle {
    id: root
    width: 480
    height: Math.max(160, content.implicitHeight + 40)
    color: theme.background
    property Theme theme: Theme {}
    // The controls take their colours from the same palette as our own drawing, so that a
    // palette given to the application (a dark theme) reaches them too.
    palette.window: theme.background
    palette.windowText: theme.primary
    palette.base: theme.palette.base
    palette.alternateBase: theme.palette.alternateBase
    palette.text: theme.palette.text
    palette.button: theme.palette.button
    palette.buttonText: theme.palette.buttonText
    palette.highlight: theme.accent
    palette.highlightedText: theme.accentText
    palette.placeholderText: theme.tertiary
    palette.toolTipBase: theme.palette.base
    palette.toolTipText: theme.palette.text
    palette.disabled.windowText: theme.disabledPalette.windowText
    palette.disabled.text: theme.disabledPalette.text
    palette.disabled.buttonText: theme.disabledPalette.buttonText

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
            Text { objectName: "updateTitle"; text: updateWindow.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: theme.primary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Text { objectName: "updateMessage"; visible: text.length > 0; text: updateWindow.message; font.pixelSize: 12; color: theme.secondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            ProgressBar { visible: updateWindow.busy; indeterminate: !updateWindow.showProgress; value: updateWindow.progress; Layout.fillWidth: true }
            Rectangle {
                visible: updateWindow.notes.length > 0
                Layout.fillWidth: true
                implicitHeight: Math.min(notesText.implicitHeight + 16, 220)
                radius: 6
                color: theme.tint(theme.primary, 0.05)
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 8
                    contentHeight: notesText.implicitHeight
                    clip: true
                    TextEdit { id: notesText; width: parent.width; text: updateWindow.notes; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; font.pixelSize: 12; color: theme.primary }
                }
            }
            RowLayout {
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
