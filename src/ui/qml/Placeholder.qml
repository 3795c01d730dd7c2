import QtQuick
import QtQuick.Layouts

// A centred symbol, title, text and an optional action.
Item {
    id: placeholder
    property string icon
    property string title
    property string text
    property string actionTitle
    signal action()

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        Symbol { name: placeholder.icon; color: Theme.secondary; size: 28; Layout.alignment: Qt.AlignHCenter }
        Text { textFormat: Text.PlainText; text: placeholder.title; font.pixelSize: Theme.headline; font.weight: Font.DemiBold; color: Theme.primary; Layout.alignment: Qt.AlignHCenter }
        Text { textFormat: Text.PlainText; objectName: "placeholderText"; text: placeholder.text; font.pixelSize: Theme.callout; color: Theme.secondary; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; Layout.fillWidth: true }
        SmallButton {
            visible: placeholder.actionTitle.length > 0
            text: placeholder.actionTitle
            textColor: Theme.primary
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            onClicked: placeholder.action()
        }
    }
}
