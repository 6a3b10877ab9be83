pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillo

// Ctrl+K and the hub's button: the chats and messages of every account that the local store
// holds, found as the seller types. Up and Down choose, Enter opens the conversation at the
// message found, Esc closes.
Dialog {
    id: dialog
    objectName: "searchDialog"
    title: "Поиск по всем аккаунтам"

    function show() {
        field.text = ""
        open()
    }
    function openCurrent() {
        if (results.currentIndex < 0 || results.currentIndex >= results.count)
            return
        const at = results.currentIndex
        close()
        search.open(at)
    }

    StoreSearchState {
        id: search
        query: field.text
    }
    Connections {
        target: search.hits
        function onModelReset() { results.currentIndex = results.count > 0 ? 0 : -1 }
        function onRowsInserted() { results.currentIndex = 0 }
        function onRowsRemoved() { results.currentIndex = results.count > 0 ? 0 : -1 }
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: 60
    width: parent ? Math.min(parent.width - 48, 640) : 640
    height: Math.min(parent ? parent.height - 120 : 520, 520)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: field.forceActiveFocus()

    AppTextField {
        id: field
        objectName: "globalSearchField"
        width: parent.width
        placeholderText: "Имя покупателя, объявление или текст сообщения"
        Accessible.name: "Поиск по всем аккаунтам"
        Keys.onDownPressed: results.currentIndex = Math.min(results.count - 1, results.currentIndex + 1)
        Keys.onUpPressed: results.currentIndex = Math.max(0, results.currentIndex - 1)
        Keys.onReturnPressed: dialog.openCurrent()
        Keys.onEnterPressed: dialog.openCurrent()
        // Esc closes the search, not the page under it.
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
        Keys.onEscapePressed: dialog.close()
    }
    Label {
        id: summary
        objectName: "searchStatus"
        y: field.height + 6
        width: parent.width
        visible: text.length > 0
        text: search.statusText
        color: Theme.theme.onSurfaceVariant
        font.pixelSize: Theme.type.label
        wrapMode: Text.Wrap
    }
    ListView {
        id: results
        objectName: "searchResults"
        Accessible.role: Accessible.List
        Accessible.name: "Найденные чаты и сообщения"
        y: field.height + (summary.visible ? summary.height + 12 : 6)
        width: parent.width
        height: parent.height - y
        clip: true
        model: search.hits
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        delegate: SearchHitRow {
            id: hit
            width: ListView.view.width
            highlighted: ListView.isCurrentItem
            onClicked: {
                results.currentIndex = hit.index
                dialog.openCurrent()
            }
        }
    }
}
