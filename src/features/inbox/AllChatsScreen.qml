pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The chats of every account in one list, newest first: the hub shows it in its body, and
// "/all-chats" on its own. It has no title bar of its own.
Page {
    id: page
    objectName: "AllChatsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Все чаты"
    property var args: ({})
    readonly property alias state: allChats

    AllChatsScreenState { id: allChats }
    Component.onCompleted: allChats.start(page.args)

    // Two panes from this width on: the list on the left, the chosen conversation on the right.
    readonly property bool wide: page.width >= allChats.pane.wideFrom
    Binding {
        target: allChats.pane
        property: "wide"
        value: page.wide
        // Followed while this list or the chat opened from it is in front.
        when: page.active || allChats.pane.pushed
        restoreMode: Binding.RestoreNone
    }

    background: Rectangle { color: Theme.theme.background }

    ChatListKeys {
        id: keys
        page: page
        active: page.active
        list: list
        search: search
        pane: allChats.pane
        paneView: paneView
        searchText: allChats.searchText
        onClearSearch: allChats.searchText = ""
        onOpen: position => allChats.openChat(position)
    }
    // A list never reorders under the pointer, nor while a card is pressed: moved chats wait
    // (the chip at its top says so) until the pointer leaves.
    Binding {
        target: allChats.chats
        property: "orderHeld"
        // The chip over the list is part of it: reaching for it keeps the order still.
        value: pointed.hovered || pressedOn.active || newMessages.hovered
    }

    readonly property bool active: page.visible
                                   && (page.StackView.status === StackView.Active || page.StackView.index < 0)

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
            // At "/all-chats" the inbox is a page of its own and needs a way back; inside the
            // hub the hub's bar serves.
            TitleBar {
                objectName: "allChatsTitleBar"
                visible: page.StackView.index >= 0
                width: parent.width
                title: "Все чаты"
                titleSize: Theme.type.title
                showBack: true
                onBackClicked: Router.back()
            }
            ChatSearchBar {
                id: search
                width: parent.width
                placeholderText: "Поиск по всем чатам..."
                text: allChats.searchText
                onTextChanged: allChats.searchText = text
                Keys.onDownPressed: keys.moveHighlight(1)
                Keys.onUpPressed: keys.moveHighlight(-1)
            }
            Rectangle {
                width: parent.width
                height: chipRow.height + 12
                color: Theme.theme.titleBarBackground
                // Chips that do not fit on one line go on to the next; none is cut at the edge.
                Flow {
                    id: chipRow
                    objectName: "accountChips"
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    FilterChip {
                        objectName: "awaitingChip"
                        label: "Ждут ответа"
                        iconName: "schedule"
                        badge: allChats.awaitingCount > 0 ? String(allChats.awaitingCount) : ""
                        selected: allChats.awaitingOnly
                        onTapped: allChats.awaitingOnly = !allChats.awaitingOnly
                    }
                    FilterChip {
                        objectName: "waitingFirstChip"
                        label: "Дольше ждут"
                        iconName: "sort"
                        selected: allChats.waitingFirst
                        onTapped: allChats.waitingFirst = !allChats.waitingFirst
                    }
                    // The counts and the sort cover the chats loaded so far.
                    Label {
                        objectName: "loadedOnlyNote"
                        visible: allChats.canLoadMore
                        height: 32
                        verticalAlignment: Text.AlignVCenter
                        text: "по загруженным чатам"
                        font.pixelSize: Theme.type.caption
                        color: Theme.theme.titleBarForeground
                    }
                    FreshnessLine {
                        height: 32
                        verticalAlignment: Text.AlignVCenter
                        text: allChats.freshness
                        color: Theme.theme.titleBarForeground
                    }
                    Repeater {
                        model: allChats.chips
                        delegate: FilterChip {
                            required property var modelData
                            objectName: "accountChip"
                            label: modelData.label
                            // The shop rail's buttons bear the accounts' names alone.
                            spokenLabel: modelData.value === "all" ? modelData.label : "Чаты аккаунта " + modelData.label
                            selected: modelData.value === allChats.selectedAccount
                            warning: modelData.failed ? modelData.error : ""
                            onTapped: allChats.chooseAccount(modelData.value)
                        }
                    }
                }
            }
        }

        LoadingView {
            objectName: "loadingView"
            anchors.fill: parent
            visible: allChats.body === ScreenState.Loading
            text: "Загружаем все чаты..."
        }

        ErrorView {
            objectName: "errorView"
            anchors.fill: parent
            visible: allChats.body === ScreenState.Error
            title: "Ошибка загрузки чатов"
            message: allChats.error
            onRetry: allChats.reload()
        }

        ColumnLayout {
            objectName: "emptyState"
            anchors.centerIn: parent
            visible: allChats.body === ScreenState.Empty
            spacing: 12
            readonly property bool searching: allChats.searchText.length > 0
            AppIcon {
                name: "chat_bubble_outline"
                size: 72
                color: Theme.theme.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: parent.searching ? "Ничего не найдено" : "Нет чатов"
                font.pixelSize: Theme.type.title
                color: Theme.theme.onSurface
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: parent.searching ? "Попробуйте изменить поисковый запрос" : "Добавьте аккаунты для просмотра чатов"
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
            visible: allChats.body === ScreenState.List
            model: allChats.chats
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
            onAtYEndChanged: {
                if (atYEnd && count > 0)
                    allChats.reachedEnd()
            }
            delegate: ChatCard {
                width: Math.min(list.width - (page.wide ? 16 : 32), 900)
                x: (list.width - width) / 2
                compact: page.wide
                focus: ListView.isCurrentItem
                highlighted: ListView.isCurrentItem || (page.wide && chatId === allChats.pane.chatId)
                onClicked: {
                    // The chip lies over the cards: a click on it is not one on the card under it.
                    if (newMessages.hovered || newMessages.pressed)
                        return
                    list.currentIndex = index
                    allChats.openChat(index)
                }
            }
            // From its own file: a footer component bound to this one is refused when the hub
            // loads this screen.
            footer: Qt.createComponent("LoadMoreFooter.qml")
            Binding {
                target: list.footerItem
                property: "screen"
                value: allChats
                when: list.footerItem !== null
            }
        }

        NewMessagesChip {
            id: newMessages
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            model: allChats.chats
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
        host: allChats.pane
    }
}
