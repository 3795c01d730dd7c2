import QtQuick
import QtQuick.Controls

// A tooltip whose text is shown as it is, never read as markup: tips may carry names from a feed.
ToolTip {
    id: control
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: control.palette.toolTipText
    }
}
