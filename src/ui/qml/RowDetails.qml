import QtQuick

// A row's details grid and release notes, made while the row is open. The row's loader binds
// what they show and gives the width.
Column {
    id: shown
    property var details: []
    property string notesText
    property string notesURL
    spacing: 8
    // Label and value per line; the labels share the width of the longest one.
    Column {
        width: parent.width
        spacing: 3
        Repeater {
            model: shown.details
            delegate: Item {
                id: detailLine
                required property var modelData
                width: parent.width
                height: Math.max(label.implicitHeight, value.height)
                Text {
                    id: label
                    textFormat: Text.PlainText
                    width: Theme.detailLabelWidth
                    text: detailLine.modelData.label
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
                // At most two lines; a longer value is shortened in the middle, so that both
                // ends of a path stay readable.
                TextEdit {
                    id: value
                    textFormat: TextEdit.PlainText
                    objectName: "detailValue"
                    x: Theme.detailLabelWidth + 12
                    width: Math.max(0, detailLine.width - x)
                    height: Math.min(contentHeight, 2 * fontInfo.height + 1)
                    TextMetrics {
                        id: fitted
                        font: value.font
                        text: detailLine.modelData.value
                        elide: Qt.ElideMiddle
                        elideWidth: Math.max(0, value.width * 2 - 3 * value.font.pixelSize)
                    }
                    FontMetrics { id: fontInfo; font: value.font }
                    text: fitted.elidedText
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: Theme.caption
                    color: Theme.primary
                    wrapMode: detailLine.modelData.value.indexOf(" ") >= 0 ? TextEdit.Wrap : TextEdit.WrapAnywhere
                    clip: true
                    Accessible.name: detailLine.modelData.label
                    Accessible.description: detailLine.modelData.value
                }
            }
        }
    }
    Rectangle {
        visible: shown.notesText.length > 0 || shown.notesURL.length > 0
        width: parent.width
        height: notes.height + 16
        radius: 6
        color: Theme.tint(Theme.primary, 0.04)
        Column {
            id: notes
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 4
            Text { textFormat: Text.PlainText; text: "Neuerungen"; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; color: Theme.primary }
            TextEdit {
                textFormat: TextEdit.PlainText
                visible: text.length > 0
                text: shown.notesText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: Theme.caption
                color: Theme.primary
                width: parent.width
                Accessible.name: "Neuerungen"
            }
            LinkButton {
                visible: shown.notesURL.length > 0
                text: "Versionshinweise öffnen"
                color: Theme.accent
                onClicked: Qt.openUrlExternally(shown.notesURL)
            }
        }
    }
}
