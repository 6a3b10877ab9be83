pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The chats of one account: filter, search, and a card per chat that opens it.
Page {
    id: page
    objectName: "ChatListScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: chatList.title
    property var args: ({})
    readonly property alias state: chatList

    ChatListScreenState { id: chatList }
    // New messages move their chats to the top while the list is open.
    ChatListFollower {
        state: chatList
        account: page.args.account ?? ""
    }
    Component.onCompleted: chatList.start(page.args)

    // Two panes from this width on: the list on the left, the chosen conversation on the right.
    readonly property bool wide: page.width >= chatList.pane.wideFrom
    Binding {
        target: chatList.pane
        property: "wide"
        value: page.wide
        // Followed while this list or the chat opened from it is in front.
        when: page.active || chatList.pane.pushed
        restoreMode: Binding.RestoreNone
    }

    background: Rectangle { color: Theme.theme.background }

    ChatListKeys {
        id: keys
        page: page
        active: page.active
        list: list
        search: search
        pane: chatList.pane
        paneView: paneView
        searchText: chatList.searchText
        onClearSearch: chatList.searchText = ""
        onOpen: position => chatList.openChat(position)
    }
    // A list never reorders under the pointer, nor while a card is pressed: moved chats wait
    // (the chip at its top says so) until the pointer leaves.
    Binding {
        target: chatList.chats
        property: "orderHeld"
        // The chip over the list is part of it: reaching for it keeps the order still.
        value: pointed.hovered || pressedOn.active || newMessages.hovered
    }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    // The list scrolls from the keyboard wherever the focus is; Home and End stay with the
    // search field while it is being edited.
    Shortcut {
        sequence: "PgDown"
        enabled: page.active && list.visible
        onActivated: {
            endTimer.stop()
            list.scrollBy(list.height * 0.9)
        }
    }
    Shortcut {
        sequence: "PgUp"
        enabled: page.active && list.visible
        onActivated: {
            endTimer.stop()
            list.scrollBy(-list.height * 0.9)
        }
    }
    Shortcut {
        sequence: "Home"
        enabled: page.active && list.visible && !search.editing
        onActivated: list.toBeginning()
    }
    Shortcut {
        sequence: "End"
        enabled: page.active && list.visible && !search.editing
        onActivated: list.toEnd()
    }

    Page {
        id: listPane
        objectName: "listPane"
        Accessible.name: "Список чатов"
        // The user's width, leaving the conversation room; followed live while dragged.
        width: !page.wide ? parent.width
                          : splitter.dragged >= 0 ? splitter.dragged : Math.min(ChatSettings.listWidth, splitter.maximum)
        height: parent.height
        background: Rectangle { color: Theme.theme.background }

        header: Column {
            TitleBar {
                width: parent.width
                title: chatList.title
                titleSize: Theme.type.title
                showBack: page.StackView.index >= 0
                onBackClicked: Router.back()
                IconButton {
                    id: filterButton
                    objectName: "filterButton"
                    iconName: "filter_list"
                    iconColor: Theme.theme.titleBarForeground
                    name: "Фильтр"
                    onClicked: filterMenu.popup(filterButton, 0, filterButton.height)
                    ChatFilterMenu {
                        id: filterMenu
                        objectName: "filterMenu"
                        titles: chatList.filterTitles
                        current: chatList.filter
                        onChosen: index => chatList.chooseFilter(index)
                    }
                }
                IconButton {
                    objectName: "refreshButton"
                    iconName: "refresh"
                    iconColor: Theme.theme.titleBarForeground
                    name: "Обновить"
                    onClicked: chatList.reload()
                }
            }
            ChatSearchBar {
                id: search
                width: parent.width
                text: chatList.searchText
                onTextChanged: chatList.searchText = text
                onNavigate: key => key === Qt.Key_Home ? list.toBeginning() : list.toEnd()
                Keys.onDownPressed: keys.moveHighlight(1)
                Keys.onUpPressed: keys.moveHighlight(-1)
            }
            Rectangle {
                width: parent.width
                height: awaitingChip.height + 10
                color: Theme.theme.titleBarBackground
                FilterChip {
                    id: awaitingChip
                    objectName: "awaitingChip"
                    x: 16
                    label: "Ждут ответа"
                    iconName: "schedule"
                    badge: chatList.awaitingCount > 0 ? String(chatList.awaitingCount) : ""
                    selected: chatList.awaitingOnly
                    onTapped: chatList.awaitingOnly = !chatList.awaitingOnly
                }
                FreshnessLine {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.left: awaitingChip.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: chatList.freshness
                    color: Theme.theme.titleBarForeground
                }
            }
            Rectangle {
                objectName: "boundBanner"
                visible: chatList.bounded
                width: parent.width
                height: visible ? boundText.implicitHeight + 8 : 0
                color: Theme.theme.warningContainer
                Label {
                    id: boundText
                    anchors.centerIn: parent
                    text: "Показаны последние 1100 чатов"
                    font.pixelSize: Theme.type.caption
                    color: Theme.theme.onWarningContainer
                }
            }
        }

        LoadingView {
            objectName: "loadingView"
            anchors.fill: parent
            visible: chatList.body === ScreenState.Loading
            text: "Загружаем чаты..."
        }

        ErrorView {
            objectName: "errorView"
            anchors.fill: parent
            visible: chatList.body === ScreenState.Error
            title: "Ошибка загрузки чатов"
            message: chatList.error
            onRetry: chatList.reload()
        }

        ColumnLayout {
            objectName: "emptyState"
            anchors.centerIn: parent
            visible: chatList.body === ScreenState.Empty
            spacing: 12
            readonly property bool searching: chatList.searchText.length > 0
            AppIcon {
                name: "chat_bubble_outline"
                size: 72
                color: Theme.theme.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: parent.searching ? "Ничего не найдено" : "Нет активных чатов"
                font.pixelSize: Theme.type.title
                color: Theme.theme.onSurface
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: parent.searching ? "Попробуйте изменить поисковый запрос" : "У этого аккаунта пока нет чатов"
                color: Theme.theme.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
        }

        ListView {
            id: list
            objectName: "chatList"
            anchors.fill: parent
            Accessible.role: Accessible.List
            Accessible.name: "Чаты"
            // Reached with Tab; the arrows then move the highlighted card, which takes the
            // focus so that a screen reader reads it.
            activeFocusOnTab: true
            visible: chatList.body === ScreenState.List
            model: chatList.chats
            spacing: 8
            topMargin: 12
            bottomMargin: 12
            clip: true
            currentIndex: -1
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            HoverHandler { id: pointed }
            PointHandler { id: pressedOn }
            Keys.onUpPressed: keys.moveHighlight(-1)
            Keys.onDownPressed: keys.moveHighlight(1)
            Keys.onReturnPressed: keys.openCurrent()
            Keys.onEnterPressed: keys.openCurrent()
            // Cards differ in height: the first jump builds and measures those at the end, the
            // next ones, once they are laid out, land on the last card.
            function toBeginning() {
                endTimer.stop()
                positionViewAtBeginning()
            }
            function toEnd() {
                positionViewAtEnd()
                endTimer.tries = 3
                endTimer.restart()
            }
            Timer {
                id: endTimer
                property int tries: 0
                interval: 16
                onTriggered: {
                    list.positionViewAtIndex(list.count - 1, ListView.End)
                    if (--tries > 0)
                        restart()
                }
            }
            function scrollBy(dy) {
                const top = originY - topMargin
                const bottom = Math.max(top, originY + contentHeight + bottomMargin - height)
                contentY = Math.max(top, Math.min(bottom, contentY + dy))
            }
            delegate: ChatCard {
                width: Math.min(list.width - (page.wide ? 16 : 32), 900)
                x: (list.width - width) / 2
                compact: page.wide
                focus: ListView.isCurrentItem
                highlighted: ListView.isCurrentItem || (page.wide && chatId === chatList.pane.chatId)
                onClicked: {
                    // The chip lies over the cards: a click on it is not one on the card under it.
                    if (newMessages.hovered || newMessages.pressed)
                        return
                    list.currentIndex = index
                    chatList.openChat(index)
                }
            }
        }

        NewMessagesChip {
            id: newMessages
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            model: chatList.chats
            list: list
        }
    }

    PaneSplitter {
        id: splitter
        visible: page.wide
        pane: listPane
        minimum: ChatSettings.minListWidth
        maximum: Math.max(ChatSettings.minListWidth, Math.min(ChatSettings.maxListWidth, page.width - 420))
        onReleased: width => ChatSettings.listWidth = width
        onReset: ChatSettings.listWidth = ChatSettings.defaultListWidth
    }

    ChatPaneView {
        id: paneView
        objectName: "chatPane"
        visible: page.wide
        x: listPane.width
        width: parent.width - x
        height: parent.height
        host: chatList.pane
    }
}
