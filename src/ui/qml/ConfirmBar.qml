import QtQuick
import QtQuick.Layouts
import Quenlor.Controllers

// The question before an update of a running app, an uninstall or a rollback. The row's loader
// binds its texts.
Rectangle {
    id: confirm
    objectName: "confirmBar"
    property string message
    property string button
    property bool destructive
    implicitHeight: confirmColumn.implicitHeight + 16
    radius: 7
    color: Theme.tint(Theme.orange, 0.12)
    // Before the answer goes to the controller: whether the keyboard pressed the button.
    signal answered(bool fromKeyboard)
    // Tab from the row comes here first.
    function takeKeyboard() { cancelButton.forceActiveFocus(Qt.TabFocusReason) }
    ColumnLayout {
        id: confirmColumn
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        Text { textFormat: Text.PlainText; objectName: "confirmMessage"; text: confirm.message; wrapMode: Text.Wrap; font.pixelSize: Theme.caption; color: Theme.primary; Layout.fillWidth: true }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SmallButton { id: cancelButton; objectName: "cancelConfirm"; text: "Abbrechen"; textColor: Theme.primary; focusColor: Theme.accent; onClicked: { confirm.answered(visualFocus); PanelController.cancelConfirm() } }
            SmallButton {
                objectName: "confirmButton"
                text: confirm.button
                prominent: true
                tint: confirm.destructive ? Theme.red : Theme.accent
                focusColor: Theme.accent
                onClicked: {
                    confirm.answered(visualFocus)
                    PanelController.confirmPending()
                }
            }
        }
    }
}
