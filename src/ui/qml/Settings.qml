import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenlor.Controllers
import Qt.labs.platform as Platform

// The settings window: three tabs, 480 wide. Values and actions come from SettingsController.
Surface {
    id: root
    width: 480
    // One size for all tabs: the tallest one's, unless the screen is lower (a small screen, a
    // large scale factor). The application sets the most the window may take; a tab whose
    // content does not fit then scrolls.
    property real maximumHeight: Infinity
    readonly property real naturalHeight: Math.ceil(tabs.height + 1 + Math.max(general.naturalHeight, installation.naturalHeight, about.naturalHeight))
    height: Math.min(naturalHeight, Math.max(200, Math.floor(maximumHeight)))
    property alias currentTab: tabs.currentIndex

    function showTab(index) {
        tabs.currentIndex = index
        SettingsController.tabShown(index)
    }
    // The window comes up again: every field is read afresh.
    function refill() {
        SettingsController.windowShown()
    }
    Component.onCompleted: SettingsController.tabShown(tabs.currentIndex)

    function locked(key: string): bool { return Array.from(SettingsController.lockedKeys).indexOf(key) >= 0 }
    // A switch's value from the table of settings, by key.
    function enabledSetting(key: string): bool { return SettingsController.values[key] === true }

    // Escape and Ctrl+W close the window (an open list or dialog takes Escape first); Ctrl+Tab
    // and Ctrl+Shift+Tab go through the tabs.
    Shortcut { sequences: ["Escape", "Ctrl+W"]; onActivated: root.Window.window.close() }
    Shortcut { sequence: "Ctrl+Tab"; onActivated: root.showTab((tabs.currentIndex + 1) % tabs.count) }
    Shortcut { sequences: ["Ctrl+Shift+Tab", "Ctrl+Backtab"]; onActivated: root.showTab((tabs.currentIndex + tabs.count - 1) % tabs.count) }

    component Note: Text { textFormat: Text.PlainText; font.pixelSize: Theme.caption; color: Theme.secondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
    component Group: Rectangle {
        default property alias content: groupColumn.data
        Layout.fillWidth: true
        implicitHeight: groupColumn.implicitHeight + 20
        radius: 8
        color: Theme.tint(Theme.primary, 0.04)
        border.width: 1
        border.color: Theme.divider
        ColumnLayout { id: groupColumn; anchors.fill: parent; anchors.margins: 10; spacing: 8 }
    }
    // A tab's content, as tall as the window leaves it: when it does not fit, it scrolls with a
    // visible bar, and a control that takes the keyboard comes into view.
    component TabPage: Flickable {
        id: page
        default property alias content: pageColumn.data
        property alias spacing: pageColumn.spacing
        readonly property real naturalHeight: pageColumn.implicitHeight
        readonly property bool scrolls: contentHeight > height + 0.5
        anchors.fill: parent
        contentWidth: width
        contentHeight: pageColumn.height
        clip: scrolls
        interactive: scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: page.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        ColumnLayout {
            id: pageColumn
            width: page.width
            height: Math.max(page.height, implicitHeight)
        }

        readonly property Item keyboardItem: Window.activeFocusItem
        onKeyboardItemChanged: showItem(keyboardItem)
        onHeightChanged: showItem(keyboardItem)
        function showItem(item: Item) {
            let inside = item
            while (inside && inside !== pageColumn)
                inside = inside.parent
            if (!inside || !scrolls)
                return
            const margin = 10
            const place = item.mapToItem(pageColumn, 0, 0, item.width, item.height)
            if (place.y - margin < contentY)
                contentY = Math.max(0, place.y - margin)
            else if (place.y + place.height + margin > contentY + height)
                contentY = Math.min(contentHeight - height, place.y + place.height + margin - height)
        }
    }
    component TabEntry: TabButton {
        id: tab
        property string symbol
        implicitHeight: 52
        focusPolicy: Qt.StrongFocus
        background: Rectangle {
            objectName: "tabFocusRing"
            anchors.fill: parent
            anchors.margins: 3
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            visible: tab.visualFocus
        }
        contentItem: ColumnLayout {
            spacing: 2
            Symbol { name: tab.symbol; color: tab.checked ? Theme.accent : Theme.secondary; size: 20; Layout.alignment: Qt.AlignHCenter }
            Text { textFormat: Text.PlainText; text: tab.text; font.pixelSize: 11; color: tab.checked ? Theme.accent : Theme.secondary; Layout.alignment: Qt.AlignHCenter }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            Layout.alignment: Qt.AlignHCenter
            onCurrentIndexChanged: SettingsController.tabShown(currentIndex)
            background: null
            TabEntry { text: "Allgemein"; symbol: "gearshape"; width: 90 }
            TabEntry { text: "Installation"; symbol: "arrow.down.app"; width: 90 }
            TabEntry { text: "Über"; symbol: "info.circle"; width: 90 }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
        // A change that was not made: a refused value, or settings that cannot be written.
        Text { textFormat: Text.PlainText; objectName: "changeError"; visible: SettingsController.changeError.length > 0; text: SettingsController.changeError; font.pixelSize: Theme.caption; color: Theme.red; wrapMode: Text.Wrap; Layout.fillWidth: true; Layout.margins: 10 }

        // All three tabs stay laid out at the full width, the hidden ones transparent and
        // disabled: so each knows its real height, and the window keeps the tallest one's.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Allgemein
            TabPage {
                id: general
                objectName: "generalPage"
                readonly property bool shown: tabs.currentIndex === 0
                opacity: shown ? 1 : 0
                enabled: shown
                spacing: 10
                Item { implicitHeight: 10 }
                Group {
                    Layout.leftMargin: 20; Layout.rightMargin: 20
                    Switch {
                        objectName: "launchAtLogin"
                        text: "Beim Anmelden starten"
                        checked: SettingsController.launchAtLogin
                        onToggled: SettingsController.setLaunchAtLogin(checked)
                    }
                    Text { textFormat: Text.PlainText; objectName: "loginError"; visible: SettingsController.loginError.length > 0; text: SettingsController.loginError; font.pixelSize: Theme.caption; color: Theme.red; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    Switch { objectName: "checkOnLaunch"; text: "Beim Start nach Updates suchen"; enabled: !root.locked("checkOnLaunch"); checked: SettingsController.checkOnLaunch; onToggled: SettingsController.checkOnLaunch = checked }
                    RowLayout {
                        Text { textFormat: Text.PlainText; text: "Regelmäßig nach Updates suchen"; color: Theme.primary; font.pixelSize: 13; Layout.fillWidth: true }
                        ComboBox {
                            id: interval
                            objectName: "interval"
                            enabled: !root.locked("autoCheckHours")
                            textRole: "text"
                            valueRole: "value"
                            model: SettingsController.intervalChoices
                            currentIndex: SettingsController.intervalIndex
                            onActivated: SettingsController.autoCheckHours = currentValue
                            implicitContentWidthPolicy: ComboBox.WidestText
                            Accessible.name: "Regelmäßig nach Updates suchen"
                        }
                    }
                    Note { text: "Updates werden nur angezeigt. Installiert wird ausschließlich auf deinen Klick." }
                    Note { objectName: "generalLockedNote"; visible: root.locked("checkOnLaunch") || root.locked("autoCheckHours"); text: SettingsController.lockedNote }
                }
                Item { implicitHeight: 10; Layout.fillHeight: true }
            }

            // Installation
            TabPage {
                id: installation
                objectName: "installationPage"
                readonly property bool shown: tabs.currentIndex === 1
                opacity: shown ? 1 : 0
                enabled: shown
                spacing: 10
                Item { implicitHeight: 10 }
                Group {
                    Layout.leftMargin: 20; Layout.rightMargin: 20
                    // The label above its picker: side by side, the longer choice leaves the label
                    // too little room in 480 points.
                    ColumnLayout {
                        spacing: 6
                        Text { textFormat: Text.PlainText; text: "Neue Apps installieren in"; color: Theme.primary; font.pixelSize: 13; Layout.fillWidth: true }
                        ComboBox {
                            objectName: "location"
                            enabled: !root.locked("installLocation")
                            textRole: "text"
                            valueRole: "value"
                            model: SettingsController.locationChoices
                            currentIndex: SettingsController.locationIndex
                            onActivated: SettingsController.location = currentValue
                            implicitContentWidthPolicy: ComboBox.WidestText
                            Accessible.name: "Neue Apps installieren in"
                        }
                    }
                    Note { objectName: "locationNote"; visible: text.length > 0; text: SettingsController.locationNote }
                    Note { text: "Bereits installierte Apps werden an ihrem bisherigen Ort aktualisiert." }
                    Switch { objectName: "desktopEntries"; text: "Installierte Apps im Anwendungsmenü zeigen"; enabled: !root.locked("desktopEntries"); checked: root.enabledSetting("desktopEntries"); onToggled: SettingsController.change("desktopEntries", checked) }
                    Note { objectName: "installLockedNote"; visible: root.locked("installLocation") || root.locked("desktopEntries") || root.locked("keepPreviousVersion") || root.locked("deltaUpdates"); text: SettingsController.lockedNote }
                    Switch {
                        id: keepPrevious
                        objectName: "keepPrevious"
                        text: "Vorherige Version behalten"
                        checked: SettingsController.keepPreviousVersion
                        enabled: !root.locked("keepPreviousVersion") && !discardBox.visible
                        onToggled: {
                            // Turning it off deletes the kept copies: asked first when there are any.
                            if (!checked && SettingsController.discardQuestion.length > 0) {
                                checked = Qt.binding(() => SettingsController.keepPreviousVersion)
                                discardBox.visible = true
                                discardCancel.forceActiveFocus()
                            } else {
                                SettingsController.keepPreviousVersion = checked
                            }
                        }
                    }
                    Rectangle {
                        id: discardBox
                        objectName: "discardBox"
                        visible: false
                        Layout.fillWidth: true
                        implicitHeight: discardColumn.implicitHeight + 16
                        radius: 7
                        color: Theme.tint(Theme.orange, 0.12)
                        ColumnLayout {
                            id: discardColumn
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 6
                            Note { text: SettingsController.discardQuestion; color: Theme.primary }
                            RowLayout {
                                spacing: 8
                                Item { Layout.fillWidth: true }
                                Button { id: discardCancel; objectName: "discardCancel"; text: "Abbrechen"; onClicked: { discardBox.visible = false; keepPrevious.forceActiveFocus() } }
                                Button { objectName: "discardConfirm"; text: "Löschen"; onClicked: { discardBox.visible = false; SettingsController.keepPreviousVersion = false; keepPrevious.forceActiveFocus() } }
                            }
                        }
                    }
                    Note { objectName: "previousSpace"; text: SettingsController.previousVersionsText }
                    Switch { objectName: "deltaUpdates"; text: "Nur Änderungen laden"; enabled: !root.locked("deltaUpdates"); checked: root.enabledSetting("deltaUpdates"); onToggled: SettingsController.change("deltaUpdates", checked) }
                    Note { objectName: "deltaSpace"; text: SettingsController.deltaUpdatesText }
                }
                Text { textFormat: Text.PlainText; text: "Download-Quelle"; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; color: Theme.secondary; Layout.leftMargin: 24 }
                Group {
                    Layout.leftMargin: 20; Layout.rightMargin: 20
                    TextField {
                        objectName: "sourceField"
                        enabled: !root.locked("sourceURL")
                        placeholderText: "Adresse oder Ordner"
                        Accessible.name: "Adresse oder Ordner"
                        text: SettingsController.draft
                        onTextEdited: SettingsController.draft = text
                        onAccepted: SettingsController.apply()
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 8
                        Button { objectName: "applyButton"; text: "Übernehmen"; enabled: SettingsController.canApply && !root.locked("sourceURL"); onClicked: SettingsController.apply() }
                        Button {
                            objectName: "chooseFolder"; text: "Ordner wählen …"; enabled: !root.locked("sourceURL")
                            // Qt's own dialog takes the folder to start in only once it is open.
                            onClicked: { folderDialog.open(); folderDialog.currentFolder = SettingsController.folderDialogStart }
                        }
                        Item { Layout.fillWidth: true }
                        Button { objectName: "defaultButton"; text: "Standard"; enabled: SettingsController.canRestoreDefault && !root.locked("sourceURL"); onClicked: SettingsController.restoreDefault() }
                    }
                    Note { objectName: "sourceLockedNote"; visible: root.locked("sourceURL"); text: SettingsController.lockedNote }
                    Note { text: "Erwartet wird data/releases.json. Ein lokaler Ordner wie /home/…/public_html/Download funktioniert ebenfalls." }
                }
                Text { textFormat: Text.PlainText; text: "Sicherheit"; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; color: Theme.secondary; Layout.leftMargin: 24 }
                Group {
                    Layout.leftMargin: 20; Layout.rightMargin: 20
                    Text { textFormat: Text.PlainText; text: SettingsController.securityText; font.pixelSize: Theme.caption; color: Theme.primary; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }
                Item { implicitHeight: 10; Layout.fillHeight: true }
            }

            // Über
            TabPage {
                id: about
                objectName: "aboutPage"
                readonly property bool shown: tabs.currentIndex === 2
                opacity: shown ? 1 : 0
                enabled: shown
                spacing: 10
                Item { implicitHeight: 18 }
                Image { source: "image://symbol/app"; sourceSize.width: 72; sourceSize.height: 72; Layout.alignment: Qt.AlignHCenter; Accessible.ignored: true }
                Text { textFormat: Text.PlainText; text: "Quenlor Toolbox"; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.primary; Layout.alignment: Qt.AlignHCenter }
                Text { textFormat: Text.PlainText; objectName: "versionLine"; text: SettingsController.versionLine; color: Theme.secondary; font.pixelSize: 13; Layout.alignment: Qt.AlignHCenter }
                Text {
                    textFormat: Text.PlainText
                    text: "Installiert, aktualisiert und startet die Quenlor-Apps.\nKeine Anmeldung, keine Telemetrie."
                    font.pixelSize: Theme.callout; color: Theme.secondary; horizontalAlignment: Text.AlignHCenter
                    Layout.alignment: Qt.AlignHCenter
                }
                Rectangle { Layout.fillWidth: true; Layout.leftMargin: 28; Layout.rightMargin: 28; Layout.topMargin: 4; Layout.bottomMargin: 4; implicitHeight: 1; color: Theme.divider }
                Switch { objectName: "autoUpdate"; text: "Automatisch nach Toolbox-Updates suchen"; checked: SettingsController.autoUpdate; enabled: SettingsController.updatesItself; onToggled: SettingsController.autoUpdate = checked; Layout.alignment: Qt.AlignHCenter }
                Button { objectName: "checkNow"; text: "Jetzt nach Updates suchen …"; enabled: SettingsController.canCheckForUpdates; onClicked: SettingsController.checkForUpdates(); Layout.alignment: Qt.AlignHCenter }
                // Why both controls above are greyed out.
                Text { textFormat: Text.PlainText; objectName: "selfUpdateNote"; visible: text.length > 0; text: SettingsController.selfUpdateNote; font.pixelSize: Theme.caption; color: Theme.secondary; Layout.alignment: Qt.AlignHCenter }
                Item { implicitHeight: 18; Layout.fillHeight: true }
            }
        }
    }

    // The desktop's own folder dialog, as a window of its own (a Qt Widgets dialog where the
    // desktop offers none), not squeezed into the settings window.
    Platform.FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: "Ordner wählen"
        folder: SettingsController.folderDialogStart
        currentFolder: SettingsController.folderDialogStart
        options: Platform.FolderDialog.ShowDirsOnly
        onAccepted: SettingsController.folderChosen(folderDialog.folder)
    }
}
