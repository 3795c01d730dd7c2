import QtQuick
import Quenlor.Controllers

// The catalogue panel. Draws what PanelController decides; every action calls it.
// Keyboard: typing searches, Escape clears the search and then closes, Up and Down move between
// rows, Return runs a row's button, Space opens its details, Shift+F10 or the menu key its menu.
Surface {
    id: root
    width: 380
    // 680 high where the screen's work area has room; the application sets what it has.
    property real maximumHeight: 680
    height: Math.round(Math.min(680, Math.max(300, maximumHeight)))
    // A one-pixel edge, so that the panel stands apart from a light window behind it.
    border.width: 1
    border.color: Theme.edge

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
        var next = PanelController.nextRow(list.activeFocus ? list.currentIndex : -1, step)
        if (next >= 0) {
            list.currentIndex = next
            list.positionViewAtIndex(next, ListView.Contain)
            list.forceActiveFocus()
        } else if (step < 0) {
            searchField.forceActiveFocus()
        }
    }

    Keys.onEscapePressed: {
        if (PanelController.search.length > 0) {
            PanelController.search = ""
            searchField.forceActiveFocus()
        } else {
            root.closeRequested()
        }
    }
    Shortcut { sequence: "Ctrl+R"; enabled: !PanelController.refreshing; onActivated: PanelController.refresh() }
    Shortcut { sequence: "Ctrl+,"; onActivated: PanelController.openSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: PanelController.quit() }

    // Top to bottom, inside the edge: the header, the banner, the search field and a line; at the
    // bottom the notice, a line and the footer; the content takes the height between them.
    Column {
        id: top
        x: root.border.width
        y: root.border.width
        width: parent.width - 2 * root.border.width

        // Header: icon, title, refresh, gear menu.
        Item {
            width: parent.width
            height: 12 + 24 + 8
            Image { x: 14; y: 12; width: 24; height: 24; source: "image://symbol/app"; sourceSize.width: 24; sourceSize.height: 24; Accessible.ignored: true }
            Text { x: 14 + 24 + 10; anchors.verticalCenter: parent.verticalCenter; anchors.verticalCenterOffset: 2; textFormat: Text.PlainText; text: "Quenlor Toolbox"; font.pixelSize: Theme.headline; font.weight: Font.DemiBold; color: Theme.primary }
            Item {
                x: gear.x - 10 - width
                y: 12 + (24 - height) / 2
                width: 22
                height: 22
                Spinner { anchors.fill: parent; running: PanelController.refreshing; visible: PanelController.refreshing; label: "Katalog wird geladen" }
                IconButton {
                    objectName: "refreshButton"
                    anchors.centerIn: parent
                    visible: !PanelController.refreshing
                    enabled: !PanelController.refreshing
                    symbol: "arrow.clockwise"
                    symbolColor: Theme.primary
                    focusColor: Theme.accent
                    tip: "Nach Updates suchen"
                    onClicked: PanelController.refresh()
                }
            }
            IconButton {
                id: gear
                objectName: "gearButton"
                x: parent.width - 14 - width
                y: 12 + (24 - height) / 2
                symbol: "gearshape"
                symbolColor: Theme.primary
                focusColor: Theme.accent
                label: "Menü"
                property bool menuFromKeyboard: false
                onClicked: {
                    // The menu is made when it is first opened, not with the panel.
                    gearLoader.active = true
                    const gearMenu = gearLoader.item as FittingMenu
                    gear.menuFromKeyboard = visualFocus
                    gearMenu.popup(gear, 0, gear.height)
                    // Opened from the keyboard, the first entry is marked, so that Return chooses it.
                    if (gear.menuFromKeyboard)
                        gearMenu.currentIndex = 0
                }
                Loader {
                    id: gearLoader
                    active: false
                    sourceComponent: FittingMenu {
                        id: gearMenu
                        objectName: "gearMenu"
                        MenuEntry { text: "Einstellungen …"; onTriggered: PanelController.openSettings() }
                        MenuEntry { text: "Toolbox-Updates suchen …"; enabled: PanelController.canCheckForUpdates; onTriggered: PanelController.checkForSelfUpdates() }
                        // Why the item above is greyed out, when the toolbox cannot update itself.
                        MenuEntry { shown: PanelController.selfUpdateNote.length > 0; text: PanelController.selfUpdateNote; enabled: false; pixelSize: Theme.caption }
                        MenuEntry { separator: true }
                        MenuEntry { text: "Quenlor Toolbox beenden"; onTriggered: PanelController.quit() }
                    }
                    // The keyboard goes back where it can act: to the gear, with its ring, after
                    // the keyboard opened the menu, else to the search field.
                    onLoaded: (gearLoader.item as FittingMenu).closed.connect(
                        () => gear.menuFromKeyboard ? gear.forceActiveFocus(Qt.TabFocusReason) : searchField.forceActiveFocus())
                }
            }
        }

        // The toolbox's own update.
        Item {
            visible: PanelController.selfUpdateVersion.length > 0
            width: parent.width
            height: banner.height + 8
        Rectangle {
            id: banner
            objectName: "selfUpdateBanner"
            x: 12
            width: parent.width - 24
            height: Math.max(20, bannerTexts.height, bannerButton.height) + 20
            radius: 8
            color: Theme.tint(Theme.accent, 0.10)
            Symbol { x: 10; y: 10; name: "arrow.down.circle.fill"; color: Theme.accent; size: 20 }
            Column {
                id: bannerTexts
                x: 10 + 20 + 8
                anchors.verticalCenter: parent.verticalCenter
                width: bannerButton.x - 8 - x
                spacing: 1
                Text { textFormat: Text.PlainText; objectName: "bannerTitle"; text: "Quenlor Toolbox " + PanelController.selfUpdateVersion + " ist verfügbar"; font.pixelSize: Theme.callout; font.weight: Font.DemiBold; color: Theme.primary; width: parent.width; wrapMode: Text.Wrap }
                Text { textFormat: Text.PlainText; text: "Neuerungen und Installation im Update-Fenster"; font.pixelSize: Theme.caption; color: Theme.secondary; width: parent.width; wrapMode: Text.Wrap }
            }
            SmallButton { id: bannerButton; x: parent.width - 10 - width; anchors.verticalCenter: parent.verticalCenter; text: "Aktualisieren"; prominent: true; tint: Theme.accent; focusColor: Theme.accent; onClicked: PanelController.checkForSelfUpdates() }
        }
        }

        // Search field.
        Item {
            width: parent.width
            height: searchBox.height + 10
        Rectangle {
            id: searchBox
            x: 14
            width: parent.width - 28
            height: Math.max(13, searchField.implicitHeight, clearSearch.visible ? clearSearch.height : 0) + 12
            radius: 7
            color: Theme.tint(Theme.primary, 0.06)
            Item {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                Symbol { id: lens; y: Math.round((parent.height - height) / 2); name: "magnifyingglass"; color: Theme.secondary; size: 13; Accessible.ignored: true }
                TextInput {
                    id: searchField
                    objectName: "searchField"
                    focus: true
                    activeFocusOnTab: true
                    x: lens.width + 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: (clearSearch.visible ? clearSearch.x - 6 : parent.width) - x
                    clip: true
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Apps durchsuchen"
                    Accessible.searchEdit: true
                    Keys.onDownPressed: root.moveRow(1)
                    text: PanelController.search
                    onTextEdited: PanelController.search = text
                    font.pixelSize: 13
                    color: Theme.primary
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.accentText
                    Text {
                        anchors.fill: parent
                        visible: searchField.text.length === 0 && searchField.preeditText.length === 0
                        textFormat: Text.PlainText
                        text: "Apps durchsuchen"
                        font: searchField.font
                        color: Theme.tertiary
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                }
                IconButton {
                    id: clearSearch
                    x: parent.width - width
                    anchors.verticalCenter: parent.verticalCenter
                    visible: PanelController.search.length > 0
                    symbol: "xmark.circle.fill"
                    symbolColor: Theme.secondary
                    focusColor: Theme.accent
                    label: "Suche leeren"
                    symbolSize: 13
                    padding: 1
                    onClicked: {
                        PanelController.search = ""
                        searchField.forceActiveFocus()
                    }
                }
            }
        }

        }

        Rectangle { width: parent.width; height: 1; color: Theme.divider }
    }

        // Content: loading, unavailable, no match, or the list.
        Item {
            x: top.x
            anchors.top: top.bottom
            anchors.bottom: bottom.top
            width: top.width

            Column {
                anchors.centerIn: parent
                visible: PanelController.content === PanelController.Content.Loading
                spacing: 8
                Spinner { width: 32; height: 32; running: visible; anchors.horizontalCenter: parent.horizontalCenter; label: "Katalog wird geladen" }
                Text { textFormat: Text.PlainText; objectName: "loadingText"; text: "Katalog wird geladen …"; color: Theme.secondary; font.pixelSize: Theme.callout; anchors.horizontalCenter: parent.horizontalCenter }
            }

            Placeholder {
                anchors.fill: parent
                anchors.margins: 24
                visible: PanelController.content === PanelController.Content.Unavailable || PanelController.content === PanelController.Content.NoMatch
                icon: PanelController.content === PanelController.Content.NoMatch ? "magnifyingglass" : "wifi.exclamationmark"
                title: PanelController.content === PanelController.Content.NoMatch ? "Keine Treffer" : "Katalog nicht verfügbar"
                text: PanelController.placeholderText
                actionTitle: PanelController.content === PanelController.Content.Unavailable ? "Erneut versuchen" : ""
                onAction: PanelController.retry()
            }

            ListView {
                id: list
                objectName: "catalogList"
                anchors.fill: parent
                visible: PanelController.content === PanelController.Content.List
                clip: true
                model: PanelController.rows
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false
                activeFocusOnTab: false
                footer: Item { height: 8 }
                // The list itself has the keyboard, not a button in one of its rows: only then is
                // the current row ringed and do the row keys act on it.
                // (The current row takes the focus the list is given.)
                readonly property bool holdsKeyboard: activeFocus && (Window.activeFocusItem === list
                    || (currentItem !== null && Window.activeFocusItem === currentItem))
                // A whole new catalogue makes the rows anew: the list stays where it was instead
                // of jumping to the top. A row that moves to another section (an install ended)
                // takes the current row with it; when the list has the keyboard, the list follows
                // the current row as far as needed to show it, so that its ring stays in sight.
                property real keptY: 0
                function restorePlace() {
                    forceLayout()
                    contentY = originY + Math.max(0, Math.min(keptY, contentHeight - height))
                }
                Connections {
                    target: PanelController.rows
                    function onModelAboutToBeReset() { list.keptY = list.contentY - list.originY }
                    function onModelReset() { restoreLater.restart() }
                    function onRowsMoved() {
                        if (list.holdsKeyboard)
                            followLater.restart()
                    }
                }
                function followCurrent() {
                    // The list takes in the move first, current row included.
                    forceLayout()
                    if (currentIndex >= 0)
                        positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Timer { id: followLater; interval: 0; onTriggered: list.followCurrent() }
                Timer { id: restoreLater; interval: 0; onTriggered: list.restorePlace() }
                Accessible.role: Accessible.List
                Accessible.name: "Apps"
                delegate: ToolRow {
                    id: delegateRow
                    width: ListView.view.width
                    // The list's `holdsKeyboard`, for the current row.
                    current: ListView.isCurrentItem && (Window.activeFocusItem === ListView.view || Window.activeFocusItem === delegateRow)
                    // After the row's menu the keyboard goes back to the row when the keyboard
                    // opened it, else to the search field: never nowhere.
                    onMenuClosed: (fromKeyboard) => fromKeyboard ? list.forceActiveFocus() : searchField.forceActiveFocus()
                    // The same once its question is answered: the bar and its buttons go away.
                    // The row itself takes the keyboard, so that the list's focus no longer
                    // points into the bar's empty loader.
                    onConfirmAnswered: (fromKeyboard) => Qt.callLater(() => {
                        if (fromKeyboard) {
                            list.forceActiveFocus()
                            delegateRow.forceActiveFocus()
                        } else {
                            searchField.forceActiveFocus()
                        }
                    })
                }
                // The rows come in two sections, each under its header.
                section.property: "section"
                section.criteria: ViewSection.FullString
                section.delegate: SectionHeader {}
                // The rows' keys; the search field hands over with Down.
                Keys.onPressed: (event) => {
                    // Keys a focused control in a row left alone (Return on a button is the
                    // button's own) do not act on the row.
                    if (!holdsKeyboard)
                        return
                    var id = PanelController.idAt(currentIndex)
                    if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        root.moveRow(event.key === Qt.Key_Down ? 1 : -1)
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        PanelController.activate(id)
                    } else if (event.key === Qt.Key_Space) {
                        PanelController.toggle(id)
                    } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        (currentItem as ToolRow)?.openMenu()
                    } else if (event.key === Qt.Key_Tab && (currentItem as ToolRow)?.hasConfirm) {
                        (currentItem as ToolRow).focusConfirm()
                    } else if (event.text.length > 0 && event.text.charCodeAt(0) > 32 && !(event.modifiers & Qt.ControlModifier)) {
                        // Typing on a row goes on in the search field.
                        searchField.forceActiveFocus()
                        searchField.insert(searchField.cursorPosition, event.text)
                        PanelController.search = searchField.text
                    } else {
                        return
                    }
                    event.accepted = true
                }
            }
            ListScrollBar {
                view: list
                anchors.top: list.top
                anchors.bottom: list.bottom
                anchors.right: list.right
                visible: list.visible && needed
            }
        }

    Column {
        id: bottom
        x: top.x
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.border.width
        width: top.width

        // Notice bar.
        Item {
            id: noticeHolder
            width: parent.width
            clip: true
            height: implicitHeight
            implicitHeight: PanelController.noticeVisible ? noticeBox.implicitHeight + 8 : 0
            Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Rectangle {
                id: noticeBox
                objectName: "noticeBar"
                x: 10
                width: parent.width - 20
                y: PanelController.noticeVisible ? 0 : noticeHolder.implicitHeight + 8
                opacity: PanelController.noticeVisible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 180 } }
                implicitHeight: noticeRow.height + 20
                height: implicitHeight
                radius: 8
                color: Theme.tint(Theme.primary, 0.05)
                // Symbol, text and close button side by side, at the top.
                Item {
                    id: noticeRow
                    x: 10
                    y: 10
                    width: parent.width - 20
                    height: Math.max(15, noticeText.implicitHeight, noticeClose.height)
                    Symbol {
                        id: noticeSymbol
                        Accessible.ignored: true
                        name: PanelController.noticeIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                        color: PanelController.noticeIsError ? Theme.orange : Theme.green
                        size: 15
                    }
                    Text { id: noticeText; x: noticeSymbol.width + 8; width: noticeClose.x - 8 - x; textFormat: Text.PlainText; objectName: "noticeText"; text: PanelController.noticeText; wrapMode: Text.Wrap; font.pixelSize: Theme.callout; color: Theme.primary }
                    IconButton { id: noticeClose; x: parent.width - width; symbol: "xmark"; symbolColor: Theme.secondary; focusColor: Theme.accent; label: "Hinweis schließen"; symbolSize: 11; onClicked: PanelController.dismissNotice() }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Theme.divider }

        // Footer: last check and pending count.
        Item {
            width: parent.width
            height: Math.max(12, footerLeft.implicitHeight, footerRight.implicitHeight) + 16
            Symbol { id: offlineSymbol; x: 14; anchors.verticalCenter: parent.verticalCenter; visible: PanelController.offline; name: "wifi.slash"; color: Theme.secondary; size: 12; Accessible.ignored: true }
            // Offline: the reason is in the tooltip and read by screen readers.
            Text {
                id: footerLeft
                x: offlineSymbol.visible ? offlineSymbol.x + offlineSymbol.width + 4 : 14
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                objectName: "footerLeft"
                text: PanelController.footerLeft
                font.pixelSize: Theme.caption
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: PanelController.offlineReason
                HoverHandler {
                    id: footerHover
                    onHoveredChanged: if (hovered && PanelController.offlineReason.length > 0) footerTipLoader.active = true
                }
                Loader {
                    id: footerTipLoader
                    active: false
                    sourceComponent: PlainToolTip { delay: 300; text: PanelController.offlineReason }
                    onLoaded: {
                        const shown = footerTipLoader.item as PlainToolTip
                        shown.target = footerTipLoader.parent
                        shown.wanted = Qt.binding(() => PanelController.offlineReason.length > 0 && footerHover.hovered)
                    }
                }
            }
            Text { id: footerRight; x: parent.width - 14 - width; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; objectName: "footerRight"; text: PanelController.footerRight; font.pixelSize: Theme.caption; color: PanelController.pendingCount > 0 ? Theme.accent : Theme.secondary }
        }
    }

    // The header of a section: its title, the number of its rows and, where offered,
    // "Alle aktualisieren".
    component SectionHeader: Item {
        id: header
        required property string section
        readonly property CatalogSection info: PanelController.rows.section(section)
        // Made inside the list's content, which is as wide as the list.
        width: parent?.width ?? 0
        // Title, count and link centred in the line below a gap of 12 and above one of 4.
        readonly property real line: Math.max(title.implicitHeight, count.implicitHeight,
                                              updateAll.visible ? updateAll.implicitHeight : 0)
        height: 12 + line + 4
        Text { id: title; x: 20; y: 12 + (header.line - height) / 2; textFormat: Text.PlainText; text: header.info.title; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; color: Theme.secondary }
        Text { id: count; x: title.x + Math.ceil(title.width) + 6; y: 12 + (header.line - height) / 2; textFormat: Text.PlainText; text: header.info.count; font.pixelSize: Theme.caption; color: Theme.tertiary }
        LinkButton {
            id: updateAll
            objectName: "updateAllLink"
            x: header.width - 20 - width
            y: 12 + (header.line - height) / 2
            visible: header.info.offersUpdateAll
            text: "Alle aktualisieren"
            pixelSize: Theme.caption
            color: Theme.accent
            onClicked: PanelController.updateAllInstalled()
        }
    }
}
