import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The catalogue panel. Draws what `panel` (the C++ controller) decides; every action calls it.
Rectangle {
    id: root
    width: 380
    height: 680
    color: theme.background
    focus: true

    property Theme theme: Theme {}
    signal closeRequested()

    Keys.onEscapePressed: root.closeRequested()
    Shortcut { sequence: "Ctrl+R"; enabled: !panel.refreshing; onActivated: panel.refresh() }
    Shortcut { sequence: "Ctrl+,"; onActivated: panel.openSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: panel.quit() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: icon, title, refresh, gear menu.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 10
            Image { source: "image://symbol/app"; sourceSize: Qt.size(24, 24); Layout.preferredWidth: 24; Layout.preferredHeight: 24 }
            Text { text: "Quenlor Toolbox"; font.pixelSize: theme.headline; font.weight: Font.DemiBold; color: theme.primary }
            Item { Layout.fillWidth: true }
            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                BusyIndicator { anchors.fill: parent; running: panel.refreshing; visible: panel.refreshing }
                IconButton {
                    objectName: "refreshButton"
                    anchors.centerIn: parent
                    visible: !panel.refreshing
                    enabled: !panel.refreshing
                    symbol: "arrow.clockwise"
                    symbolColor: theme.primary
                    tip: "Nach Updates suchen"
                    onClicked: panel.refresh()
                }
            }
            IconButton {
                id: gear
                objectName: "gearButton"
                symbol: "gearshape"
                symbolColor: theme.primary
                onClicked: gearMenu.popup(gear, 0, gear.height)
                Menu {
                    id: gearMenu
                    MenuItem { text: "Einstellungen …"; onTriggered: panel.openSettings() }
                    MenuItem { text: "Toolbox-Updates suchen …"; enabled: panel.canCheckForUpdates; onTriggered: panel.checkForSelfUpdates() }
                    MenuSeparator {}
                    MenuItem { text: "Quenlor Toolbox beenden"; onTriggered: panel.quit() }
                }
            }
        }

        // The toolbox's own update.
        Rectangle {
            objectName: "selfUpdateBanner"
            visible: panel.selfUpdateVersion.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            implicitHeight: bannerRow.implicitHeight + 20
            radius: 8
            color: theme.tint(theme.accent, 0.10)
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                Symbol { name: "arrow.down.circle.fill"; color: theme.accent; size: 20 }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text { text: "Quenlor Toolbox " + panel.selfUpdateVersion + " ist verfügbar"; font.pixelSize: theme.callout; font.weight: Font.DemiBold; color: theme.primary; Layout.fillWidth: true; elide: Text.ElideRight }
                    Text { text: "Neuerungen und Installation im Update-Fenster"; font.pixelSize: theme.caption; color: theme.secondary; Layout.fillWidth: true; elide: Text.ElideRight }
                }
                SmallButton { text: "Aktualisieren"; prominent: true; tint: theme.accent; onClicked: panel.checkForSelfUpdates() }
            }
        }

        // Search field.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 10
            implicitHeight: searchRow.implicitHeight + 12
            radius: 7
            color: theme.tint(theme.primary, 0.06)
            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 6
                Symbol { name: "magnifyingglass"; color: theme.secondary; size: 13 }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Apps durchsuchen"
                    text: panel.search
                    onTextEdited: panel.search = text
                    font.pixelSize: 13
                    color: theme.primary
                    placeholderTextColor: theme.tertiary
                    background: null
                    padding: 0
                }
                IconButton {
                    visible: panel.search.length > 0
                    symbol: "xmark.circle.fill"
                    symbolColor: theme.secondary
                    symbolSize: 13
                    padding: 1
                    onClicked: panel.search = ""
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.divider }

        // Content: loading, unavailable, no match, or the list.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: panel.content === "loading"
                spacing: 8
                BusyIndicator { running: visible; Layout.alignment: Qt.AlignHCenter }
                Text { text: "Katalog wird geladen …"; color: theme.secondary; font.pixelSize: theme.callout; Layout.alignment: Qt.AlignHCenter }
            }

            Placeholder {
                anchors.fill: parent
                anchors.margins: 24
                visible: panel.content === "unavailable" || panel.content === "noMatch"
                theme: root.theme
                icon: panel.content === "noMatch" ? "magnifyingglass" : "wifi.exclamationmark"
                title: panel.content === "noMatch" ? "Keine Treffer" : "Katalog nicht verfügbar"
                text: panel.placeholderText
                actionTitle: panel.content === "unavailable" ? "Erneut versuchen" : ""
                onAction: panel.refresh()
            }

            ListView {
                id: list
                objectName: "catalogList"
                anchors.fill: parent
                visible: panel.content === "list"
                clip: true
                model: panel.rows
                boundsBehavior: Flickable.StopAtBounds
                footer: Item { height: 8 }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Loader {
                    width: list.width
                    property var item: model
                    sourceComponent: model.kind === "section" ? sectionComponent : rowComponent
                }
            }
        }

        // Notice bar.
        Item {
            id: noticeHolder
            Layout.fillWidth: true
            clip: true
            implicitHeight: panel.noticeVisible ? noticeBox.implicitHeight + 8 : 0
            Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Rectangle {
                id: noticeBox
                objectName: "noticeBar"
                x: 10
                width: parent.width - 20
                y: panel.noticeVisible ? 0 : noticeHolder.implicitHeight + 8
                opacity: panel.noticeVisible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 180 } }
                implicitHeight: noticeRow.implicitHeight + 20
                radius: 8
                color: theme.tint(theme.primary, 0.05)
                RowLayout {
                    id: noticeRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        name: panel.noticeIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                        color: panel.noticeIsError ? theme.orange : theme.green
                        size: 15
                    }
                    Text { objectName: "noticeText"; text: panel.noticeText; wrapMode: Text.Wrap; font.pixelSize: theme.callout; color: theme.primary; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
                    IconButton { Layout.alignment: Qt.AlignTop; symbol: "xmark"; symbolColor: theme.secondary; symbolSize: 11; onClicked: panel.dismissNotice() }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: theme.divider }

        // Footer: last check and pending count.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 4
            Symbol { visible: panel.offline; name: "wifi.slash"; color: theme.secondary; size: 12 }
            Text { objectName: "footerLeft"; text: panel.footerLeft; font.pixelSize: theme.caption; color: theme.secondary }
            Item { Layout.fillWidth: true }
            Text { objectName: "footerRight"; text: panel.footerRight; font.pixelSize: theme.caption; color: panel.pendingCount > 0 ? theme.accent : theme.secondary }
        }
    }

    Component {
        id: sectionComponent
        RowLayout {
            property var model: parent ? parent.item : null
            spacing: 6
            Item { implicitWidth: 14 }
            Text { text: model ? model.title : ""; font.pixelSize: theme.caption; font.weight: Font.DemiBold; color: theme.secondary; Layout.topMargin: 12; Layout.bottomMargin: 4 }
            Text { text: model ? model.count : ""; font.pixelSize: theme.caption; color: theme.tertiary; Layout.topMargin: 12; Layout.bottomMargin: 4 }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "updateAllLink"
                visible: model ? model.showUpdateAll : false
                text: "Alle aktualisieren"
                font.pixelSize: theme.caption
                color: theme.accent
                Layout.topMargin: 12
                Layout.bottomMargin: 4
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: panel.updateAllInstalled() }
            }
            Item { implicitWidth: 14 }
        }
    }

    Component {
        id: rowComponent
        ToolRow { model: parent ? parent.item : null; theme: root.theme }
    }
}
