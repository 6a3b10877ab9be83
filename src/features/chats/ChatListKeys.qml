import QtQuick
import QtQuick.Controls
import Quillo

// The keys of a chat list screen, the one-account list and the inbox alike. Ctrl+F searches
// the list, or the conversation beside it when that has the focus. Esc empties the search
// before it leaves the screen. Up and Down in the search field (or the list) move the
// highlight and Enter opens it; Alt+Up and Alt+Down open the previous or next chat, from
// the list, the conversation beside it or the chat opened over it.
Item {
    id: keys
    // The screen's page and whether it is in front.
    required property Item page
    required property bool active
    readonly property bool canGoBack: keys.page.StackView.index >= 0
    required property ListView list
    required property ChatSearchBar search
    required property ChatPane pane
    // The conversation beside the list.
    required property Item paneView
    required property string searchText
    signal clearSearch()
    signal open(int position)

    // Whether the item is the ancestor or itself.
    function within(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }
    readonly property bool inConversation: keys.pane.wide && keys.pane.hasChat
                                           && keys.within(keys.Window.activeFocusItem, keys.paneView)
    // The chat opened from this list is the page right over it (a narrow window).
    readonly property bool chatOnTop: {
        const view = keys.page.StackView.view
        const index = keys.page.StackView.index
        return keys.pane.pushed && index >= 0 && view !== null && view.depth === index + 2
    }

    function moveHighlight(step) {
        const list = keys.list
        if (list.count === 0)
            return
        list.currentIndex = Math.max(0, Math.min(list.count - 1, list.currentIndex < 0 ? 0 : list.currentIndex + step))
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
    }
    function openCurrent() {
        if (keys.list.count > 0)
            keys.open(keys.list.currentIndex >= 0 ? keys.list.currentIndex : 0)
    }
    function openNext(step) {
        const list = keys.list
        if (list.count === 0)
            return
        const at = list.currentIndex < 0 ? (step > 0 ? 0 : list.count - 1)
                                         : Math.max(0, Math.min(list.count - 1, list.currentIndex + step))
        if (at === list.currentIndex && keys.pane.hasChat)
            return
        list.currentIndex = at
        list.positionViewAtIndex(at, ListView.Contain)
        keys.open(at)
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: keys.active && !keys.inConversation
        onActivated: keys.search.focusField()
    }
    Shortcut {
        sequence: "Esc"
        enabled: keys.active && keys.searchText.length > 0
        onActivated: keys.clearSearch()
    }
    // Esc leaves once the search is empty; Alt+Left always.
    Shortcut {
        sequences: keys.searchText.length > 0 ? ["Alt+Left"] : ["Esc", "Alt+Left"]
        enabled: keys.active && keys.canGoBack
        onActivated: Router.back()
    }
    Shortcut {
        sequence: "Alt+Down"
        enabled: keys.active || keys.chatOnTop
        onActivated: keys.openNext(1)
    }
    Shortcut {
        sequence: "Alt+Up"
        enabled: keys.active || keys.chatOnTop
        onActivated: keys.openNext(-1)
    }
    Connections {
        target: keys.search
        function onSubmitted() { keys.openCurrent() }
    }
}
