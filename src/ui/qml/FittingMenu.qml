import QtQuick

// A menu as wide as its widest entry, never cut to a fixed width, and kept inside the window
// (a menu in the panel cannot reach beyond it). Its entries are MenuEntry items. It opens at a
// point of an item (`popup`), drawn above the window's content; a click outside it or Escape
// closes it, the arrows move the mark over the entries that can be chosen, Return, Enter and
// Space choose the marked one. `closed` comes after every closing.
Item {
    id: menu
    default property alias content: column.data
    // The marked entry, -1 for none; the mouse marks the entry it is over.
    property int currentIndex: -1
    property bool opened: false
    readonly property int count: entryItems().length
    property int margins: 6
    signal closed()
    onCurrentIndexChanged: showMark()

    // Follows the pointer and the clicks of entries that are new to the menu.
    function join() {
        const found = entryItems()
        for (let i = 0; i < found.length; ++i) {
            const entry = found[i] as MenuEntry
            if (entry.joined)
                continue
            entry.joined = true
            entry.pointerEntered.connect(() => {
                if (entry.enabled)
                    menu.currentIndex = menu.entryItems().indexOf(entry)
            })
            entry.pointerExited.connect(() => {
                if (menu.itemAt(menu.currentIndex) === entry)
                    menu.currentIndex = -1
            })
            entry.chosen.connect(() => menu.choose(entry))
        }
        showMark()
    }
    function showMark() {
        const found = entryItems()
        for (let i = 0; i < found.length; ++i)
            (found[i] as MenuEntry).highlighted = i === currentIndex
    }

    visible: opened
    z: 1000
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0

    function entryItems() {
        const found = []
        const all = column.children
        for (let i = 0; i < all.length; ++i)
            if (all[i] as MenuEntry)
                found.push(all[i])
        return found
    }
    function itemAt(index: int): Item {
        const found = entryItems()
        return index >= 0 && index < found.length ? found[index] : null
    }
    function popup(at: Item, dx: real, dy: real) {
        const area = at.Window.contentItem
        if (!area)
            return
        opener = at
        parent = area
        currentIndex = -1
        opened = true
        const point = at.mapToItem(area, dx, dy)
        box.x = Math.max(margins, Math.min(area.width - box.width - margins, point.x))
        // Below the point where there is room, else above the item it opened at.
        const above = at.mapToItem(area, 0, 0).y - box.height
        box.y = point.y + box.height <= area.height - margins ? point.y : Math.max(margins, above)
        box.forceActiveFocus(Qt.PopupFocusReason)
    }
    function close() {
        if (!opened)
            return
        opened = false
        closed()
    }
    // Chooses the entry: the menu closes, then the entry acts.
    function choose(entry: MenuEntry) {
        if (!entry || !entry.enabled || !entry.shown)
            return
        close()
        entry.triggered()
    }
    // The next entry that can be chosen, `step` away (wrapping at either end); -1 for none.
    function nextIndex(from: int, step: int): int {
        const found = entryItems()
        for (let i = 1; i <= found.length; ++i) {
            const index = ((from < 0 && step < 0 ? found.length : from) + step * i + found.length * 2) % found.length
            const entry = found[index] as MenuEntry
            if (entry.enabled && entry.shown)
                return index
        }
        return -1
    }

    // The item it opened at: when that goes out of sight (the panel closes), so does the menu.
    property Item opener
    Connections {
        target: menu.opener
        function onVisibleChanged() {
            if (!menu.opener.visible)
                menu.close()
        }
    }

    // A press outside closes the menu once it is released: the whole press stays here, so that
    // nothing below the menu takes it for a click of its own.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onReleased: menu.close()
        onCanceled: menu.close()
        onWheel: (wheel) => { wheel.accepted = true }
    }
    Rectangle {
        id: box
        width: Math.ceil(Math.max(120, column.widest + 2))
        height: column.height + 10
        radius: 6
        color: Theme.palette.base
        border.width: 1
        border.color: Theme.edge
        focus: true
        Accessible.role: Accessible.PopupMenu
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape) {
                menu.close()
            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                const next = menu.nextIndex(menu.currentIndex, event.key === Qt.Key_Down ? 1 : -1)
                if (next >= 0)
                    menu.currentIndex = next
            } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                const next = menu.nextIndex(-1, event.key === Qt.Key_Home ? 1 : -1)
                if (next >= 0)
                    menu.currentIndex = next
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                menu.choose(menu.itemAt(menu.currentIndex) as MenuEntry)
            }
            // Every other key stays in the menu, as Tab does: it never acts on what lies below.
            event.accepted = true
        }
        // A soft shadow below the menu.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -3
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: parent.radius + 1
            color: Qt.rgba(0, 0, 0, 0.10)
        }
        Column {
            id: column
            onChildrenChanged: menu.join()
            readonly property real widest: {
                let widest = 0
                for (let i = 0; i < children.length; ++i) {
                    const entry = children[i] as MenuEntry
                    if (entry && entry.shown)
                        widest = Math.max(widest, entry.implicitWidth)
                }
                return widest
            }
            x: 1
            y: 5
            width: box.width - 2
        }
    }
}
