import QtQuick
import Quenlor.Controllers

// The question before an update of a running app, an uninstall or a rollback. The row's loader
// binds its texts.
Rectangle {
    id: confirm
    objectName: "confirmBar"
    property string message
    property string button
    property bool destructive
    implicitHeight: confirmColumn.height + 16
    radius: 7
    color: Theme.tint(Theme.orange, 0.12)
    // Before the answer goes to the controller: whether the keyboard pressed the button.
    signal answered(bool fromKeyboard)
    // Tab from the row comes here first.
    function takeKeyboard() { cancelButton.forceActiveFocus(Qt.TabFocusReason) }
    Column {
        id: confirmColumn
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 6
        Text { textFormat: Text.PlainText; objectName: "confirmMessage"; text: confirm.message; wrapMode: Text.Wrap; font.pixelSize: Theme.caption; color: Theme.primary; width: parent.width }
        Row {
            anchors.right: parent.right
            spacing: 8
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
