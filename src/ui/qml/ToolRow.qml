import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One catalogue entry. `model` is the row's map from the controller; commands go back to `panel`.
Rectangle {
    id: row
    property var model
    property Theme theme
    // The row holds the list's keyboard focus: drawn with a focus ring.
    property bool current: false
    readonly property string toolId: model ? model.id : ""
    // The width the actions take at most: the progress bar is as wide.
    readonly property int actionWidth: 96
    implicitHeight: column.implicitHeight
    color: (hover.hovered || (model && model.expanded)) ? theme.tint(theme.primary, 0.05) : "transparent"
    objectName: "row-" + toolId

    Accessible.role: Accessible.ListItem
    Accessible.name: model && model.accessibleName ? model.accessibleName : ""
    Accessible.focusable: true
    Accessible.focused: current

    HoverHandler { id: hover }

    function toneColor(tone) {
        return tone === "orange" ? theme.orange : tone === "tertiary" ? theme.tertiary : theme.accent
    }
    // The "…" menu closed; the panel gives the keyboard a place to act.
    signal menuClosed(bool fromKeyboard)
    property bool menuFromKeyboard: false
    // Shift+F10 or the menu key on the row, or Space or Return on the "…" button.
    function openMenu() {
        if (!more.visible)
            return
        menuFromKeyboard = true
        popupMenu()
        // The first entry is marked, so that Return chooses it and the arrows start there.
        menuLoader.item.currentIndex = 0
    }
    // The menu is made when it is first opened: most rows never need one.
    function popupMenu() {
        menuLoader.active = true
        menuLoader.item.popup(more, 0, more.height)
    }

    Rectangle {
        objectName: "rowFocusRing"
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: theme.accent
        visible: row.current
    }

    // A single click opens or closes the details once no second click followed: a double click
    // opens an installed app and does nothing on any other.
    Timer {
        id: singleClick
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: panel.toggle(row.toolId)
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
                onTapped: {
                    if (tapCount === 1)
                        singleClick.restart()
                }
                onDoubleTapped: {
                    singleClick.stop()
                    if (row.model && row.model.installed)
                        panel.openInstalled(row.toolId)
                }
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
                        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: row.model ? row.model.letter : ""; font.pixelSize: theme.headline; font.weight: Font.DemiBold; color: theme.secondary }
                    }
                    Image {
                        id: icon
                        anchors.fill: parent
                        source: row.model ? row.model.iconSource : ""
                        sourceSize: Qt.size(76, 76)
                        // The icon theme is read on the main thread only.
                        asynchronous: !source.toString().startsWith("image://")
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                    }
                }

                // Name line, summary and status take what the actions leave: the name is
                // shortened first, the summary wraps.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Layout.minimumWidth: 0
                    spacing: 2
                    // Name, version and badge share one line: the name keeps at least 40 % of
                    // it (or all it needs), the badge comes next, the version takes the rest;
                    // each is shortened with "…" where it does not fit, never drawn over another.
                    Item {
                        id: nameLine
                        objectName: "nameLine"
                        Layout.fillWidth: true
                        implicitHeight: Math.max(nameText.implicitHeight, trailing.implicitHeight)
                        clip: true
                        readonly property real gap: 6
                        readonly property real nameFloor: Math.min(nameText.implicitWidth, width * 0.4)
                        readonly property real badgeFull: row.model && row.model.badge.length > 0 ? badgeText.implicitWidth + 10 : 0
                        readonly property real badgeShown: Math.min(badgeFull, Math.max(0, width - nameFloor - gap))
                        readonly property real versionRoom: width - nameFloor - gap - (badgeShown > 0 ? badgeShown + gap : 0)
                        readonly property real versionShown: versionText.text.length > 0 ? Math.max(0, Math.min(versionText.implicitWidth, versionRoom)) : 0
                        Text {
                            id: nameText
                            textFormat: Text.PlainText
                            objectName: "name"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, Math.min(implicitWidth, nameLine.width
                                                        - (nameLine.versionShown > 0 ? nameLine.versionShown + nameLine.gap : 0)
                                                        - (nameLine.badgeShown > 0 ? nameLine.badgeShown + nameLine.gap : 0)))
                            text: row.model ? row.model.name : ""
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: theme.primary
                            elide: Text.ElideRight
                        }
                        Row {
                            id: trailing
                            objectName: "nameTrailing"
                            x: nameText.width + nameLine.gap
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: nameLine.gap
                            Text {
                                id: versionText
                                textFormat: Text.PlainText
                                objectName: "version"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: nameLine.versionShown > 0
                                width: nameLine.versionShown
                                text: row.model ? row.model.version : ""
                                font.pixelSize: 11
                                color: theme.tertiary
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                objectName: "badge"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: nameLine.badgeShown > 0
                                implicitWidth: nameLine.badgeShown
                                implicitHeight: badgeText.implicitHeight + 2
                                width: implicitWidth
                                height: implicitHeight
                                radius: height / 2
                                color: "transparent"
                                border.width: 0.8
                                border.color: theme.tertiary
                                Text {
                                    id: badgeText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, Math.max(0, nameLine.badgeShown - 10))
                                    text: row.model ? row.model.badge : ""
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: theme.secondary
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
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
                        textFormat: Text.PlainText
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

                // Actions, always whole inside the row's right margin.
                RowLayout {
                    id: actionsBox
                    objectName: "actions"
                    spacing: 4
                    Layout.fillWidth: false
                    Layout.leftMargin: 6
                    readonly property string kind: row.model ? row.model.actionKind : ""

                    // Download: a slim bar as wide as the actions and the cancel button. Made only
                    // while a download runs, like the spinner.
                    Loader {
                        active: actionsBox.kind === "progress"
                        visible: active
                        sourceComponent: Component {
                            RowLayout {
                                spacing: 4
                                // The percentage is in the status line below the name, once.
                                ProgressBar {
                                    id: bar
                                    objectName: "progressBar"
                                    Layout.preferredWidth: row.actionWidth - 22
                                    Layout.alignment: Qt.AlignVCenter
                                    value: row.model ? row.model.progress : 0
                                    Accessible.name: "Download"
                                    background: Rectangle { implicitHeight: 4; radius: 2; color: theme.quaternary }
                                    contentItem: Item {
                                        implicitHeight: 4
                                        Rectangle { width: bar.visualPosition * parent.width; height: parent.height; radius: 2; color: theme.accent }
                                    }
                                }
                                IconButton {
                                    symbol: "xmark.circle.fill"
                                    symbolColor: theme.secondary
                                    symbolSize: 14
                                    tip: "Abbrechen"
                                    onClicked: panel.cancelDownload(row.toolId)
                                }
                            }
                        }
                    }
                    Loader {
                        active: actionsBox.kind === "spinner"
                        visible: active
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        sourceComponent: Component {
                            BusyIndicator { running: true; Accessible.name: row.model && row.model.statusText ? row.model.statusText : "" }
                        }
                    }
                    Text { textFormat: Text.PlainText; visible: actionsBox.kind === "unavailable"; text: "Nicht verfügbar"; font.pixelSize: theme.caption; color: theme.tertiary }
                    SmallButton {
                        objectName: "primaryButton"
                        visible: row.model && row.model.buttonTitle ? true : false
                        text: row.model && row.model.buttonTitle ? row.model.buttonTitle : ""
                        prominent: row.model ? row.model.buttonProminent === true : false
                        tint: theme.accent
                        focusColor: theme.accent
                        textColor: theme.primary
                        tip: row.model && row.model.buttonTooltip ? row.model.buttonTooltip : ""
                        onClicked: panel.perform(row.toolId, row.model.buttonCommand)
                    }
                    IconButton {
                        id: more
                        objectName: "moreButton"
                        visible: actionsBox.kind === "installed"
                        symbol: "ellipsis"
                        symbolColor: theme.secondary
                        focusColor: theme.accent
                        label: "Weitere Aktionen"
                        onClicked: visualFocus ? row.openMenu() : row.popupMenu()
                        Loader {
                            id: menuLoader
                            active: false
                            sourceComponent: FittingMenu {
                                objectName: "rowMenu"
                                onClosed: {
                                    var fromKeyboard = row.menuFromKeyboard
                                    row.menuFromKeyboard = false
                                    row.menuClosed(fromKeyboard)
                                }
                                Repeater {
                                    model: row.model && row.model.menu ? row.model.menu : []
                                    delegate: MenuItem {
                                        id: menuEntry
                                        required property var modelData
                                        text: modelData.title
                                        enabled: !modelData.separator
                                        height: modelData.separator ? 9 : implicitHeight
                                        Accessible.role: modelData.separator ? Accessible.Separator : Accessible.MenuItem
                                        contentItem: Item {
                                            implicitHeight: modelData.separator ? 1 : label.implicitHeight
                                            implicitWidth: label.implicitWidth
                                            Rectangle { visible: modelData.separator; anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: theme.divider }
                                            Text { id: label; objectName: "menuLabel"; textFormat: Text.PlainText; visible: !modelData.separator; text: modelData.title; color: menuEntry.highlighted ? theme.accentText : modelData.destructive ? theme.red : theme.primary; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                                        }
                                        onTriggered: panel.perform(row.toolId, modelData.command)
                                    }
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
            // Animated is how far it is open, not its height, so that content settling while it
            // opens (text wrapping once its width is known) still counts.
            property real openness: open ? 1 : 0
            Behavior on openness { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Layout.preferredHeight: openness * ((detailsLoader.item ? detailsLoader.item.implicitHeight : 0) + 10)
            visible: openness > 0
            clip: true
            // Made only while open or moving: a collapsed row carries no details.
            Loader {
                id: detailsLoader
                x: 63
                width: parent.width - 63 - 14
                active: detailsClip.visible
                sourceComponent: Component {
                    ColumnLayout {
                        id: detailsColumn
                        spacing: 8
                        // Label and value per line; the labels share the width of the longest one.
                        ColumnLayout {
                            id: detailGrid
                            Layout.fillWidth: true
                            spacing: 3
                            readonly property real labelWidth: Math.max(longLabel.advanceWidth, longerLabel.advanceWidth) + 1
                            TextMetrics { id: longLabel; font.pixelSize: theme.caption; text: "Voraussetzung" }
                            TextMetrics { id: longerLabel; font.pixelSize: theme.caption; text: "Veröffentlicht" }
                            Repeater {
                                model: row.model && row.model.details ? row.model.details : []
                                delegate: Item {
                                    id: detailLine
                                    required property var modelData
                                    Layout.fillWidth: true
                                    implicitHeight: Math.max(label.implicitHeight, value.height)
                                    Text {
                                        textFormat: Text.PlainText
                                        id: label
                                        width: detailGrid.labelWidth
                                        text: detailLine.modelData.label
                                        font.pixelSize: theme.caption
                                        color: theme.secondary
                                    }
                                    // At most two lines; a longer value is shortened in the middle, so
                                    // that both ends of a path stay readable.
                                    TextEdit {
                                        textFormat: TextEdit.PlainText
                                        id: value
                                        objectName: "detailValue"
                                        x: detailGrid.labelWidth + 12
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
                                        font.pixelSize: theme.caption
                                        color: theme.primary
                                        wrapMode: detailLine.modelData.value.indexOf(" ") >= 0 ? TextEdit.Wrap : TextEdit.WrapAnywhere
                                        clip: true
                                        Accessible.name: detailLine.modelData.label
                                        Accessible.description: detailLine.modelData.value
                                    }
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
                                Text { textFormat: Text.PlainText; text: "Neuerungen"; font.pixelSize: theme.caption; font.weight: Font.DemiBold; color: theme.primary }
                                TextEdit {
                                    textFormat: TextEdit.PlainText
                                    visible: text.length > 0
                                    text: row.model && row.model.notesText ? row.model.notesText : ""
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: theme.caption
                                    color: theme.primary
                                    Layout.fillWidth: true
                                    Accessible.name: "Neuerungen"
                                }
                                LinkButton {
                                    visible: row.model && row.model.notesURL ? true : false
                                    text: "Versionshinweise öffnen"
                                    color: theme.accent
                                    onClicked: Qt.openUrlExternally(row.model.notesURL)
                                }
                            }
                        }
                    }
                }
            }
        }

        // Confirmation bar: the question on its own line, the buttons below it at the right. Made
        // only while a question is open.
        Loader {
            active: row.model ? row.model.hasConfirm === true : false
            visible: active
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            sourceComponent: Component {
                Rectangle {
                    objectName: "confirmBar"
                    implicitHeight: confirmColumn.implicitHeight + 16
                    radius: 7
                    color: theme.tint(theme.orange, 0.12)
                    ColumnLayout {
                        id: confirmColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        Text { textFormat: Text.PlainText; objectName: "confirmMessage"; text: row.model && row.model.confirmMessage ? row.model.confirmMessage : ""; wrapMode: Text.Wrap; font.pixelSize: theme.caption; color: theme.primary; Layout.fillWidth: true }
                        RowLayout {
                            spacing: 8
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            SmallButton { objectName: "cancelConfirm"; text: "Abbrechen"; textColor: theme.primary; focusColor: theme.accent; onClicked: panel.cancelConfirm() }
                            SmallButton {
                                objectName: "confirmButton"
                                text: row.model && row.model.confirmButton ? row.model.confirmButton : ""
                                prominent: true
                                tint: row.model && row.model.confirmDestructive ? theme.red : theme.accent
                                focusColor: theme.accent
                                onClicked: panel.confirmPending()
                            }
                        }
                    }
                }
            }
        }
    }
}
