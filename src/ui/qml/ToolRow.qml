import QtQuick
import Quenlor.Controllers

// One catalogue entry: a delegate of the panel's list, a required property per role it shows;
// commands go back to PanelController.
Rectangle {
    id: row
    required property string toolId
    required property string name
    required property string version
    required property string badge
    required property string summary
    required property string letter
    required property string accessibleName
    required property string statusText
    required property string statusTone
    required property string actionKind
    required property real progress
    required property string buttonTitle
    required property int buttonCommand
    required property bool buttonProminent
    required property string buttonTooltip
    required property var menu
    required property bool expanded
    required property bool installed
    required property var details
    required property string notesText
    required property string notesURL
    required property bool hasConfirm
    required property string confirmMessage
    required property string confirmButton
    required property bool confirmDestructive
    required property string iconSource
    // The row holds the list's keyboard focus: drawn with a focus ring.
    property bool current: false
    // The width the actions take at most: the progress bar is as wide.
    readonly property int actionWidth: 96
    implicitHeight: column.implicitHeight
    color: (hover.hovered || row.expanded) ? Theme.tint(Theme.primary, 0.05) : "transparent"
    objectName: "row-" + toolId

    Accessible.role: Accessible.ListItem
    Accessible.name: row.accessibleName
    Accessible.focusable: true
    Accessible.focused: current

    HoverHandler { id: hover }

    function toneColor(tone) {
        return tone === "orange" ? Theme.orange : tone === "tertiary" ? Theme.tertiary : Theme.accent
    }
    // The "…" menu closed; the panel gives the keyboard a place to act.
    signal menuClosed(bool fromKeyboard)
    // A button of the question was pressed; the question and its buttons go.
    signal confirmAnswered(bool fromKeyboard)
    property bool menuFromKeyboard: false
    // Shift+F10 or the menu key on the row, or Space or Return on the "…" button.
    function openMenu() {
        if (!more.visible)
            return
        menuFromKeyboard = true
        // The first entry is marked, so that Return chooses it and the arrows start there.
        popupMenu().currentIndex = 0
    }
    // Tab on the row with its question open: the question's buttons come first.
    function focusConfirm() {
        (confirmLoader.item as ConfirmBar)?.takeKeyboard()
    }
    // The menu is made when it is first opened: most rows never need one.
    function popupMenu(): RowMenu {
        menuLoader.active = true
        const menu = menuLoader.item as RowMenu
        menu.popup(more, 0, more.height)
        return menu
    }

    Rectangle {
        objectName: "rowFocusRing"
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: row.current
    }

    // A single click opens or closes the details once no second click followed: a double click
    // opens an installed app and does nothing on any other.
    Timer {
        id: singleClick
        interval: PanelController.doubleClickInterval
        onTriggered: PanelController.toggle(row.toolId)
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        // Main line.
        Item {
            width: parent.width
            implicitHeight: mainLine.height + 16
            TapHandler {
                onTapped: {
                    if (tapCount === 1)
                        singleClick.restart()
                }
                onDoubleTapped: {
                    singleClick.stop()
                    if (row.installed)
                        PanelController.openInstalled(row.toolId)
                }
            }
            // Icon, texts and actions side by side, each centred on the line; the texts take
            // what the icon and the actions leave.
            Item {
                id: mainLine
                x: 14
                y: 8
                width: parent.width - 28
                height: Math.max(38, texts.height, actionsBox.height)
                readonly property real spacing: 11

                // Icon: the installed bundle's, else the remote one, else a letter tile.
                Item {
                    id: iconBox
                    anchors.verticalCenter: parent.verticalCenter
                    width: 38
                    height: 38
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Theme.quaternary
                        visible: icon.status !== Image.Ready
                        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: row.letter; font.pixelSize: Theme.headline; font.weight: Font.DemiBold; color: Theme.secondary }
                    }
                    Image {
                        id: icon
                        objectName: "icon"
                        anchors.fill: parent
                        source: row.iconSource
                        sourceSize.width: 76
                        sourceSize.height: 76
                        // The icon theme is read on the main thread only; icon files
                        // (image://icon) are always decoded on the image reader's thread.
                        asynchronous: !row.iconSource.startsWith("image://symbol/")
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                    }
                }

                // Name line, summary and status take what the actions leave: the name is
                // shortened first, the summary wraps.
                Column {
                    id: texts
                    x: iconBox.width + mainLine.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, actionsBox.x - mainLine.spacing - 6 - x)
                    spacing: 2
                    // Name, version and badge share one line: the name keeps at least 40 % of
                    // it and its first 12 characters (or all it needs), the badge comes next,
                    // the version takes the rest;
                    // each is shortened with "…" where it does not fit, never drawn over another.
                    Item {
                        id: nameLine
                        objectName: "nameLine"
                        width: parent.width
                        implicitHeight: Math.max(nameText.implicitHeight, trailing.implicitHeight)
                        clip: true
                        readonly property real gap: 6
                        readonly property real nameFloor: Math.min(nameText.implicitWidth, Math.max(width * 0.4, nameMetrics.advanceWidth(row.name.slice(0, 12) + "…") + 1))
                        FontMetrics { id: nameMetrics; font: nameText.font }
                        readonly property real badgeFull: row.badge.length > 0 ? badgeText.implicitWidth + 10 : 0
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
                            text: row.name
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.primary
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
                                text: row.version
                                font.pixelSize: 11
                                color: Theme.tertiary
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
                                border.color: Theme.tertiary
                                Text {
                                    id: badgeText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, Math.max(0, nameLine.badgeShown - 10))
                                    text: row.badge
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: Theme.secondary
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        text: row.summary
                        font.pixelSize: 12
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        width: parent.width
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "status"
                        visible: text.length > 0
                        text: row.statusText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: row.toneColor(row.statusTone)
                        wrapMode: Text.Wrap
                        width: parent.width
                    }
                }

                // Actions, always whole inside the row's right margin.
                Row {
                    id: actionsBox
                    objectName: "actions"
                    spacing: 4
                    // Whole inside the line, 6 more apart from the texts.
                    // On whole pixels, as the texts beside it are.
                    x: mainLine.width - Math.ceil(width)
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property string kind: row.actionKind

                    // Download: a slim bar as wide as the actions and the cancel button. Made only
                    // while a download runs, like the spinner.
                    Loader {
                        id: barLoader
                        active: actionsBox.kind === "progress"
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: DownloadBar {}
                        onLoaded: {
                            const bar = barLoader.item as DownloadBar
                            bar.barWidth = row.actionWidth - 22
                            bar.toolId = Qt.binding(() => row.toolId)
                            bar.progress = Qt.binding(() => row.progress)
                        }
                    }
                    Loader {
                        id: spinnerLoader
                        active: actionsBox.kind === "spinner"
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        sourceComponent: Spinner {}
                        onLoaded: (spinnerLoader.item as Spinner).label = Qt.binding(() => row.statusText)
                    }
                    Text { anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; visible: actionsBox.kind === "unavailable"; text: "Nicht verfügbar"; font.pixelSize: Theme.caption; color: Theme.tertiary }
                    SmallButton {
                        objectName: "primaryButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.buttonTitle.length > 0
                        text: row.buttonTitle
                        prominent: row.buttonProminent
                        tint: Theme.accent
                        focusColor: Theme.accent
                        textColor: Theme.primary
                        tip: row.buttonTooltip
                        onClicked: PanelController.perform(row.toolId, row.buttonCommand)
                    }
                    IconButton {
                        id: more
                        objectName: "moreButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: actionsBox.kind === "installed"
                        symbol: "ellipsis"
                        symbolColor: Theme.secondary
                        focusColor: Theme.accent
                        label: "Weitere Aktionen"
                        onClicked: visualFocus ? row.openMenu() : row.popupMenu()
                        Loader {
                            id: menuLoader
                            active: false
                            sourceComponent: RowMenu {}
                            onLoaded: {
                                const menu = menuLoader.item as RowMenu
                                menu.entries = Qt.binding(() => row.menu)
                                menu.closed.connect(() => {
                                    const fromKeyboard = row.menuFromKeyboard
                                    row.menuFromKeyboard = false
                                    row.menuClosed(fromKeyboard)
                                })
                            }
                        }
                    }
                }
            }
        }

        // Details grid and release notes; they open and close with a short ease-out.
        Item {
            id: detailsClip
            readonly property bool open: row.expanded
            width: parent.width
            // Animated is how far it is open, not its height, so that content settling while it
            // opens (text wrapping once its width is known) still counts.
            property real openness: open ? 1 : 0
            Behavior on openness { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            height: openness * (detailsLoader.implicitHeight + 10)
            visible: openness > 0
            clip: true
            // Made only while open or moving: a collapsed row carries no details.
            Loader {
                id: detailsLoader
                x: 63
                width: parent.width - 63 - 14
                active: detailsClip.visible
                sourceComponent: RowDetails {}
                onLoaded: {
                    const shown = detailsLoader.item as RowDetails
                    shown.details = Qt.binding(() => row.details)
                    shown.notesText = Qt.binding(() => row.notesText)
                    shown.notesURL = Qt.binding(() => row.notesURL)
                }
            }
        }

        // Confirmation bar: the question on its own line, the buttons below it at the right. Made
        // only while a question is open.
        Item {
            visible: confirmLoader.active
            width: parent.width
            height: confirmLoader.height + 8
            Loader {
                id: confirmLoader
                active: row.hasConfirm
                x: 12
                width: parent.width - 24
                sourceComponent: ConfirmBar {}
                onLoaded: {
                    const bar = confirmLoader.item as ConfirmBar
                    bar.message = Qt.binding(() => row.confirmMessage)
                    bar.button = Qt.binding(() => row.confirmButton)
                    bar.destructive = Qt.binding(() => row.confirmDestructive)
                    bar.answered.connect(row.confirmAnswered)
                }
            }
        }
    }
}
