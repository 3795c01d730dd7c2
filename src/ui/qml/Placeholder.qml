import QtQuick

// A centred symbol, title, text and an optional action.
Item {
    id: placeholder
    property string icon
    property string title
    property string text
    property string actionTitle
    signal action()

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        Symbol { name: placeholder.icon; color: Theme.secondary; size: 28; anchors.horizontalCenter: parent.horizontalCenter }
        Text { textFormat: Text.PlainText; text: placeholder.title; font.pixelSize: Theme.headline; font.weight: Font.DemiBold; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
        Text { textFormat: Text.PlainText; objectName: "placeholderText"; text: placeholder.text; font.pixelSize: Theme.callout; color: Theme.secondary; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; width: parent.width }
        Item {
            visible: placeholder.actionTitle.length > 0
            width: parent.width
            height: retry.height + 4
            SmallButton {
                id: retry
                y: 4
                anchors.horizontalCenter: parent.horizontalCenter
                text: placeholder.actionTitle
                textColor: Theme.primary
                onClicked: placeholder.action()
            }
        }
    }
}
