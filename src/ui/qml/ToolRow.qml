import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One catalogue entry. `model` is the row's map from the controller; commands go back to `panel`.
Rectangle {
    id: row
    property var model
    property Theme theme
    readonly property string toolId: model ? model.id : ""
    implicitHeight: column.implicitHeight
    color: (hover.hovered || (model && model.expanded)) ? theme.tint(theme.primary, 0.05) : "transparent"
    objectName: "row-" + toolId

    HoverHandler { id: hover }

    function toneColor(tone) {
        return tone === "orange" ? theme.orange : tone === "tertiary" ? theme.tertiary : theme.accent
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        // Main line.
        Item {
            Layout.fillWidth: true
            implicitHeight: mainLine.implicitHeight + 16
            TapHandler {
                onTapped: panel.toggle(row.toolId)
                onDoubleTapped: panel.openInstalled(row.toolId)
            }
            RowLayout {
                id: mainLine
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 11

                // Icon: the installed bundle's, else the remote one, else a letter tile.
                Item {
                    Layout.preferredWidth: 38
                    Layout.preferredHeight: 38
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: theme.quaternary
                        visible: icon.status !== Image.Ready
                        Text { anchors.centerIn: parent; text: row.model ? row.model.letter : ""; font.pixelSize: theme.headline; font.weight: Font.DemiBold; color: theme.secondary }
                    }
                    Image {
                        id: icon
                        anchors.fill: parent
                        source: row.model ? row.model.iconSource : ""
                        sourceSize: Qt.size(76, 76)
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: 6
                        Layout.fillWidth: true
                        Text { text: row.model ? row.model.name : ""; font.pixelSize: 13; font.weight: Font.DemiBold; color: theme.primary; elide: Text.ElideRight; Layout.maximumWidth: 150 }
                        Text { visible: text.length > 0; text: row.model ? row.model.version : ""; font.pixelSize: 11; color: theme.tertiary }
                        Rectangle {
                            visible: row.model ? row.model.badge.length > 0 : false
                            implicitWidth: badgeText.implicitWidth + 10
                            implicitHeight: badgeText.implicitHeight + 2
                            radius: height / 2
                            color: "transparent"
                            border.width: 0.8
                            border.color: theme.tertiary
                            Text { id: badgeText; anchors.centerIn: parent; text: row.model ? row.model.badge : ""; font.pointSize: 7; font.weight: Font.DemiBold; color: theme.secondary }
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Text {
                        visible: text.length > 0
                        text: row.model ? row.model.summary : ""
                        font.pixelSize: 12
                        color: theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "status"
                        visible: text.length > 0
                        text: row.model && row.model.statusText ? row.model.statusText : ""
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: row.toneColor(row.model ? row.model.statusTone : "")
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }

                // Actions.
                RowLayout {
                    spacing: 4
                    Layout.leftMargin: 6
                    readonly property string kind: row.model ? row.model.actionKind : ""

                    ProgressBar {
                        visible: parent.kind === "progress"
                        value: row.model ? row.model.progress : 0
                        Layout.preferredWidth: 60
                    }
                    IconButton {
                        visible: parent.kind === "progress"
                        symbol: "xmark.circle.fill"
                        symbolColor: theme.secondary
                        symbolSize: 14
                        tip: "Abbrechen"
                        onClicked: panel.cancelDownload(row.toolId)
                    }
                    BusyIndicator { visible: parent.kind === "spinner"; running: visible; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
                    Text { visible: parent.kind === "unavailable"; text: "Nicht verfügbar"; font.pixelSize: theme.caption; color: theme.tertiary }
                    SmallButton {
                        objectName: "primaryButton"
                        visible: row.model && row.model.buttonTitle ? true : false
                        text: row.model && row.model.buttonTitle ? row.model.buttonTitle : ""
                        prominent: row.model ? row.model.buttonProminent === true : false
                        tint: theme.accent
                        textColor: theme.primary
                        tip: row.model && row.model.buttonTooltip ? row.model.buttonTooltip : ""
                        onClicked: panel.perform(row.toolId, row.model.buttonCommand)
                    }
                    IconButton {
                        id: more
                        visible: parent.kind === "installed"
                        symbol: "ellipsis"
                        symbolColor: theme.secondary
                        onClicked: moreMenu.popup(more, 0, more.height)
                        Menu {
                            id: moreMenu
                            Repeater {
                                model: row.model && row.model.menu ? row.model.menu : []
                                delegate: MenuItem {
                                    required property var modelData
                                    text: modelData.title
                                    enabled: !modelData.separator
                                    height: modelData.separator ? 9 : implicitHeight
                                    contentItem: Item {
                                        implicitHeight: modelData.separator ? 1 : label.implicitHeight
                                        implicitWidth: label.implicitWidth
                                        Rectangle { visible: modelData.separator; anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: theme.divider }
                                        Text { id: label; visible: !modelData.separator; text: modelData.title; color: modelData.destructive ? theme.red : theme.primary; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                                    }
                                    onTriggered: panel.perform(row.toolId, modelData.command)
                                }
                            }
                        }
                    }
                }
            }
        }

        // Details grid and release notes; they open and close with a short ease-out.
        Item {
            id: detailsClip
            readonly property bool open: row.model ? row.model.expanded === true : false
            Layout.fillWidth: true
            Layout.preferredHeight: open ? detailsColumn.implicitHeight + 10 : 0
            visible: Layout.preferredHeight > 0
            clip: true
            Behavior on Layout.preferredHeight { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            ColumnLayout {
                id: detailsColumn
                x: 63
                width: parent.width - 63 - 14
                spacing: 8
                GridLayout {
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 3
                    Layout.fillWidth: true
                    Repeater {
                        model: row.model && row.model.details ? row.model.details : []
                        delegate: Text {
                            required property var modelData
                            required property int index
                            text: modelData.label
                            font.pixelSize: theme.caption
                            color: theme.secondary
                            Layout.row: index
                            Layout.column: 0
                            Layout.alignment: Qt.AlignTop
                        }
                    }
                    Repeater {
                        model: row.model && row.model.details ? row.model.details : []
                        delegate: TextEdit {
                            required property var modelData
                            required property int index
                            text: modelData.value
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: theme.caption
                            color: theme.primary
                            wrapMode: TextEdit.Wrap
                            Layout.row: index
                            Layout.column: 1
                            Layout.fillWidth: true
                        }
                    }
                }
                Rectangle {
                    visible: row.model ? (row.model.notesText || row.model.notesURL ? true : false) : false
                    Layout.fillWidth: true
                    implicitHeight: notes.implicitHeight + 16
                    radius: 6
                    color: theme.tint(theme.primary, 0.04)
                    ColumnLayout {
                        id: notes
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 4
                        Text { text: "Neuerungen"; font.pixelSize: theme.caption; font.weight: Font.DemiBold; color: theme.primary }
                        TextEdit {
                            visible: text.length > 0
                            text: row.model && row.model.notesText ? row.model.notesText : ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: theme.caption
                            color: theme.primary
                            Layout.fillWidth: true
                        }
                        Text {
                            visible: row.model && row.model.notesURL ? true : false
                            text: "Versionshinweise öffnen"
                            font.pixelSize: theme.caption
                            color: theme.accent
                            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Qt.openUrlExternally(row.model.notesURL) }
                        }
                    }
                }
            }
        }

        // Confirmation bar.
        Rectangle {
            visible: row.model ? row.model.hasConfirm === true : false
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            implicitHeight: confirmRow.implicitHeight + 16
            radius: 7
            color: theme.tint(theme.orange, 0.12)
            RowLayout {
                id: confirmRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                Text { objectName: "confirmMessage"; text: row.model && row.model.confirmMessage ? row.model.confirmMessage : ""; wrapMode: Text.Wrap; font.pixelSize: theme.caption; color: theme.primary; Layout.fillWidth: true; Layout.minimumWidth: 60 }
                SmallButton { text: "Abbrechen"; textColor: theme.primary; onClicked: panel.cancelConfirm() }
                SmallButton {
                    objectName: "confirmButton"
                    text: row.model && row.model.confirmButton ? row.model.confirmButton : ""
                    prominent: true
                    tint: row.model && row.model.confirmDestructive ? theme.red : theme.accent
                    onClicked: panel.confirmPending()
                }
            }
        }
    }

}
