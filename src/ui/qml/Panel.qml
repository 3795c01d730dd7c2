import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The catalogue panel. Draws what `panel` (the C++ controller) decides; every action calls it.
// Keyboard: typing searches, Escape clears the search and then closes, Up and Down move between
// rows, Return runs a row's button, Space opens its details, Shift+F10 or the menu key its menu.
Rectangle {
    id: root
    width: 380
    // 680 high where the screen's work area has room; the application sets what it has.
    property real maximumHeight: 680
    height: Math.round(Math.min(680, Math.max(300, maximumHeight)))
    color: theme.background
    // A one-pixel edge, so that the panel stands apart from a light window behind it.
    border.width: 1
    border.color: theme.edge

    property Theme theme: Theme {}
    // The controls take their colours from the same palette as our own drawing, so that a
    // palette given to the application (a dark theme) reaches them too; disabled controls keep
    // the application's disabled colours.
    palette.active.window: theme.background
    palette.active.windowText: theme.primary
    palette.active.base: theme.palette.base
    palette.active.alternateBase: theme.palette.alternateBase
    palette.active.text: theme.palette.text
    palette.active.button: theme.palette.button
    palette.active.buttonText: theme.palette.buttonText
    palette.active.highlight: theme.accent
    palette.active.highlightedText: theme.accentText
    palette.active.placeholderText: theme.tertiary
    palette.active.toolTipBase: theme.palette.base
    palette.active.toolTipText: theme.palette.text
    palette.inactive.window: theme.background
    palette.inactive.windowText: theme.primary
    palette.inactive.base: theme.palette.base
    palette.inactive.alternateBase: theme.palette.alternateBase
    palette.inactive.text: theme.palette.text
    palette.inactive.button: theme.palette.button
    palette.inactive.buttonText: theme.palette.buttonText
    palette.inactive.highlight: theme.accent
    palette.inactive.highlightedText: theme.accentText
    palette.inactive.placeholderText: theme.tertiary
    palette.inactive.toolTipBase: theme.palette.base
    palette.inactive.toolTipText: theme.palette.text
    signal closeRequested()

    // The panel comes up: the search field takes the keyboard, no row is marked. A search kept
    // from before stays, marked, so that typing starts a new one.
    function focusSearch() {
        list.currentIndex = -1
        searchField.forceActiveFocus()
        searchField.selectAll()
    }
    // Moves the keyboard to the next row up or down; up from the first row back to the search.
    function moveRow(step) {
        var next = panel.nextRow(list.activeFocus ? list.currentIndex : -1, step)
        if (next >= 0) {
            list.currentIndex = next
            list.positionViewAtIndex(next, ListView.Contain)
            list.forceActiveFocus()
        } else if (step < 0) {
            searchField.forceActiveFocus()
        }
    }

    Keys.onEscapePressed: {
        if (panel.search.length > 0) {
            panel.search = ""
            searchField.forceActiveFocus()
        } else {
            root.closeRequested()
        }
    }
    Shortcut { sequence: "Ctrl+R"; enabled: !panel.refreshing; onActivated: panel.refresh() }
    Shortcut { sequence: "Ctrl+,"; onActivated: panel.openSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: panel.quit() }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: root.border.width
        spacing: 0

        // Header: icon, title, refresh, gear menu.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 10
            Image { source: "image://symbol/app"; sourceSize: Qt.size(24, 24); Layout.preferredWidth: 24; Layout.preferredHeight: 24; Accessible.ignored: true }
            Text { textFormat: Text.PlainText; text: "Quenlor Toolbox"; font.pixelSize: theme.headline; font.weight: Font.DemiBold; color: theme.primary }
            Item { Layout.fillWidth: true }
            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                BusyIndicator { anchors.fill: parent; running: panel.refreshing; visible: panel.refreshing; Accessible.name: "Katalog wird geladen" }
                IconButton {
                    objectName: "refreshButton"
                    anchors.centerIn: parent
                    visible: !panel.refreshing
                    enabled: !panel.refreshing
                    symbol: "arrow.clockwise"
                    symbolColor: theme.primary
                    focusColor: theme.accent
                    tip: "Nach Updates suchen"
                    onClicked: panel.refresh()
                }
            }
            IconButton {
                id: gear
                objectName: "gearButton"
                symbol: "gearshape"
                symbolColor: theme.primary
                focusColor: theme.accent
                label: "Menü"
                onClicked: {
                    gearMenu.fromKeyboard = visualFocus
                    gearMenu.popup(gear, 0, gear.height)
                    // Opened from the keyboard, the first entry is marked, so that Return chooses it.
                    if (gearMenu.fromKeyboard)
                        gearMenu.currentIndex = 0
                }
                FittingMenu {
                    id: gearMenu
                    objectName: "gearMenu"
                    property bool fromKeyboard: false
                    // The keyboard goes back where it can act: to the gear after the keyboard
                    // opened the menu, else to the search field.
                    onClosed: fromKeyboard ? gear.forceActiveFocus() : searchField.forceActiveFocus()
                    MenuItem { text: "Einstellungen …"; onTriggered: panel.openSettings() }
                    MenuItem { text: "Toolbox-Updates suchen …"; enabled: panel.canCheckForUpdates; onTriggered: panel.checkForSelfUpdates() }
                    // Why the item above is greyed out, when the toolbox cannot update itself.
                    MenuItem { visible: panel.selfUpdateNote.length > 0; height: visible ? implicitHeight : 0; text: panel.selfUpdateNote; enabled: false; font.pixelSize: theme.caption }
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
                Symbol { name: "arrow.down.circle.fill"; color: theme.accent; size: 20; Layout.alignment: Qt.AlignTop }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    Text { textFormat: Text.PlainText; objectName: "bannerTitle"; text: "Quenlor Toolbox " + panel.selfUpdateVersion + " ist verfügbar"; font.pixelSize: theme.callout; font.weight: Font.DemiBold; color: theme.primary; Layout.fillWidth: true; wrapMode: Text.Wrap }
                    Text { textFormat: Text.PlainText; text: "Neuerungen und Installation im Update-Fenster"; font.pixelSize: theme.caption; color: theme.secondary; Layout.fillWidth: true; wrapMode: Text.Wrap }
                }
                SmallButton { text: "Aktualisieren"; prominent: true; tint: theme.accent; focusColor: theme.accent; onClicked: panel.checkForSelfUpdates() }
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
                Symbol { name: "magnifyingglass"; color: theme.secondary; size: 13; Accessible.ignored: true }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    focus: true
                    Layout.fillWidth: true
                    placeholderText: "Apps durchsuchen"
                    Accessible.name: "Apps durchsuchen"
                    Keys.onDownPressed: root.moveRow(1)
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
                    focusColor: theme.accent
                    label: "Suche leeren"
                    symbolSize: 13
                    padding: 1
                    onClicked: {
                        panel.search = ""
                        searchField.forceActiveFocus()
                    }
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
                BusyIndicator { running: visible; Layout.alignment: Qt.AlignHCenter; Accessible.name: "Katalog wird geladen" }
                Text { textFormat: Text.PlainText; objectName: "loadingText"; text: "Katalog wird geladen …"; color: theme.secondary; font.pixelSize: theme.callout; Layout.alignment: Qt.AlignHCenter }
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
                onAction: panel.retry()
            }

            ListView {
                id: list
                objectName: "catalogList"
                anchors.fill: parent
                visible: panel.content === "list"
                clip: true
                model: panel.rows
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false
                activeFocusOnTab: false
                footer: Item { height: 8 }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // The list itself has the keyboard, not a button in one of its rows: only then is
                // the current row ringed and do the row keys act on it.
                // (The current row's holder, a focus scope, takes the focus the list is given.)
                readonly property bool holdsKeyboard: activeFocus && (Window.activeFocusItem === list
                    || (currentItem !== null && (Window.activeFocusItem === currentItem || Window.activeFocusItem === currentItem.item)))
                // A row that moves to another section (an install ended) makes the rows anew: the
                // list stays where it was instead of jumping to the top.
                property real keptY: 0
                function restorePlace() {
                    forceLayout()
                    contentY = originY + Math.max(0, Math.min(keptY, contentHeight - height))
                }
                Connections {
                    target: panel.rows
                    function onModelAboutToBeReset() { list.keptY = list.contentY - list.originY }
                    function onModelReset() { Qt.callLater(list.restorePlace) }
                }
                Accessible.role: Accessible.List
                Accessible.name: "Apps"
                delegate: Loader {
                    width: list.width
                    property var entry: model
                    property bool current: ListView.isCurrentItem && list.holdsKeyboard
                    sourceComponent: model.kind === "section" ? sectionComponent : rowComponent
                }
                // The rows' keys; the search field hands over with Down.
                Keys.onPressed: (event) => {
                    // Keys a focused control in a row left alone (Return on a button is the
                    // button's own) do not act on the row.
                    if (!holdsKeyboard)
                        return
                    var id = panel.idAt(currentIndex)
                    if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        root.moveRow(event.key === Qt.Key_Down ? 1 : -1)
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        panel.activate(id)
                    } else if (event.key === Qt.Key_Space) {
                        panel.toggle(id)
                    } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        if (currentItem && currentItem.item)
                            currentItem.item.openMenu()
                    } else if (event.text.length > 0 && event.text.charCodeAt(0) > 32 && !(event.modifiers & Qt.ControlModifier)) {
                        // Typing on a row goes on in the search field.
                        searchField.forceActiveFocus()
                        searchField.insert(searchField.cursorPosition, event.text)
                        panel.search = searchField.text
                    } else {
                        return
                    }
                    event.accepted = true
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
                        Accessible.ignored: true
                        Layout.alignment: Qt.AlignTop
                        name: panel.noticeIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                        color: panel.noticeIsError ? theme.orange : theme.green
                        size: 15
                    }
                    Text { textFormat: Text.PlainText; objectName: "noticeText"; text: panel.noticeText; wrapMode: Text.Wrap; font.pixelSize: theme.callout; color: theme.primary; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
                    IconButton { Layout.alignment: Qt.AlignTop; symbol: "xmark"; symbolColor: theme.secondary; focusColor: theme.accent; label: "Hinweis schließen"; symbolSize: 11; onClicked: panel.dismissNotice() }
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
            Symbol { visible: panel.offline; name: "wifi.slash"; color: theme.secondary; size: 12; Accessible.ignored: true }
            // Offline: the reason is in the tooltip and read by screen readers.
            Text {
                textFormat: Text.PlainText
                objectName: "footerLeft"
                text: panel.footerLeft
                font.pixelSize: theme.caption
                color: theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: panel.offlineReason
                HoverHandler { id: footerHover }
                PlainToolTip {
                    visible: panel.offlineReason.length > 0 && footerHover.hovered
                    text: panel.offlineReason
                    delay: 300
                }
            }
            Item { Layout.fillWidth: true }
            Text { textFormat: Text.PlainText; objectName: "footerRight"; text: panel.footerRight; font.pixelSize: theme.caption; color: panel.pendingCount > 0 ? theme.accent : theme.secondary }
        }
    }

    Component {
        id: sectionComponent
        RowLayout {
            property var model: parent ? parent.entry : null
            spacing: 6
            Item { implicitWidth: 14 }
            Text { textFormat: Text.PlainText; text: model ? model.title : ""; font.pixelSize: theme.caption; font.weight: Font.DemiBold; color: theme.secondary; Layout.topMargin: 12; Layout.bottomMargin: 4 }
            Text { textFormat: Text.PlainText; text: model ? model.count : ""; font.pixelSize: theme.caption; color: theme.tertiary; Layout.topMargin: 12; Layout.bottomMargin: 4 }
            Item { Layout.fillWidth: true }
            LinkButton {
                objectName: "updateAllLink"
                visible: model ? model.showUpdateAll : false
                text: "Alle aktualisieren"
                pixelSize: theme.caption
                color: theme.accent
                Layout.topMargin: 12
                Layout.bottomMargin: 4
                onClicked: panel.updateAllInstalled()
            }
            Item { implicitWidth: 14 }
        }
    }

    Component {
        id: rowComponent
        ToolRow {
            model: parent ? parent.entry : null
            current: parent ? parent.current : false
            theme: root.theme
            // After the row's menu the keyboard goes back to the row when the keyboard opened it,
            // else to the search field: never nowhere.
            onMenuClosed: (fromKeyboard) => fromKeyboard ? list.forceActiveFocus() : searchField.forceActiveFocus()
        }
    }
}
