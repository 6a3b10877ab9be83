import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry, so no entry is cut, and kept inside the window.
Menu {
    id: menu
    margins: 8
    // Entries are read again whenever the menu's count changes or an entry's width does.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    width: {
        const wanted = Math.max(200, widestEntry + leftPadding + rightPadding)
        const room = Overlay.overlay ? Overlay.overlay.width - 2 * margins : wanted
        return Math.min(wanted, room)
    }
}
