pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillo

// Ctrl+K: a chat by its name, across accounts, among the chats the lists have loaded (each
// account's chat list that is open, the inbox). Up and Down choose, Enter opens it over the
// current page, Esc closes.
Popup {
    id: switcher
    objectName: "chatSwitcher"

    function show() {
        found.refresh()
        field.text = ""
        results.currentIndex = found.count > 0 ? 0 : -1
        open()
        field.forceActiveFocus()
    }
    function openCurrent() {
        if (results.currentIndex < 0)
            return
        const at = results.currentIndex
        close()
        found.open(at)
    }

    ChatSwitcherModel {
        id: found
        query: field.text
        onCountChanged: results.currentIndex = found.count > 0 ? 0 : -1
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: 60
    width: parent ? Math.min(parent.width - 48, 600) : 600
    height: Math.min(parent ? parent.height - 120 : 480, 480)
    modal: true
    focus: true
    padding: 12
    background: Rectangle {
        color: Theme.theme.cardColor
        radius: 12
        border.color: Theme.theme.outline
    }

    AppTextField {
        id: field
        objectName: "switcherField"
        width: parent.width
        placeholderText: "Перейти к чату: имя покупателя, объявление или магазин"
        Keys.onDownPressed: results.currentIndex = Math.min(results.count - 1, results.currentIndex + 1)
        Keys.onUpPressed: results.currentIndex = Math.max(0, results.currentIndex - 1)
        Keys.onReturnPressed: switcher.openCurrent()
        Keys.onEnterPressed: switcher.openCurrent()
    }
    Label {
        id: summary
        objectName: "switcherSummary"
        y: field.height + 6
        width: parent.width
        text: found.loadedCount === 0
              ? "Чаты ещё не загружены: откройте главный экран или список чатов магазина"
              : found.count === 0 ? "Ничего не найдено"
                                  : "Поиск среди " + Formats.countText(found.loadedCount, "загруженного чата",
                                                                        "загруженных чатов", "загруженных чатов")
        color: Theme.theme.onSurfaceVariant
        font.pixelSize: Theme.type.caption
        wrapMode: Text.Wrap
    }
    ListView {
        id: results
        objectName: "switcherList"
        y: summary.y + summary.height + 6
        width: parent.width
        height: parent.height - y
        clip: true
        model: found
        highlightMoveDuration: 0
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property string title
            required property string accountName
            required property string lastMessage
            required property string avatarUrl
            required property string timeLabel
            objectName: "switcherEntry"
            width: ListView.view.width
            highlighted: ListView.isCurrentItem
            onClicked: {
                results.currentIndex = entry.index
                switcher.openCurrent()
            }
            // No ids inside: the content item is deferred.
            contentItem: Row {
                spacing: 10
                RoundImage {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 36
                    source: entry.avatarUrl
                    surroundColor: Theme.theme.cardColor
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 46
                    spacing: 2
                    Text {
                        width: parent.width
                        text: entry.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.type.body
                        font.bold: true
                        color: Theme.theme.onSurface
                    }
                    Text {
                        width: parent.width
                        text: entry.accountName + (entry.timeLabel.length > 0 ? " · " + entry.timeLabel : "")
                              + (entry.lastMessage.length > 0 ? " · " + entry.lastMessage : "")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.type.caption
                        color: Theme.theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
