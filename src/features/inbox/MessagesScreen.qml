pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The buyers' conversations of every account, newest first, at "/messages".
Page {
    id: page
    objectName: "MessagesScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Сообщения от клиентов"
    property var args: ({})
    readonly property alias state: messages

    MessagesScreenState { id: messages }
    Component.onCompleted: messages.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.active
        onActivated: search.focusField()
    }
    Shortcut {
        sequence: "Esc"
        enabled: page.active && messages.searchText.length > 0
        onActivated: messages.searchText = ""
    }
    // Esc leaves once the search is empty; Alt+Left always.
    Shortcut {
        sequences: messages.searchText.length > 0 ? ["Alt+Left"] : ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: Column {
        TitleBar {
            width: parent.width
            title: "Сообщения от клиентов"
            titleSize: 18
            showBack: page.StackView.index >= 0
            onBackClicked: Router.back()
            IconButton {
                objectName: "refreshButton"
                iconName: "refresh"
                iconColor: Theme.theme.titleBarForeground
                name: "Обновить"
                onClicked: messages.reload()
            }
        }
        Rectangle {
            width: parent.width
            height: Math.max(search.height, chipRow.height + 12)
            color: Theme.theme.titleBarBackground
            ChatSearchBar {
                id: search
                width: parent.width * 2 / 3
                placeholderText: "Поиск по клиентам, сообщениям, объявлениям..."
                text: messages.searchText
                onTextChanged: messages.searchText = text
                onSubmitted: list.openCurrent()
                Keys.onDownPressed: list.moveHighlight(1)
                Keys.onUpPressed: list.moveHighlight(-1)
            }
            Flickable {
                id: chipRow
                objectName: "filterChips"
                x: search.width
                width: parent.width - search.width - 16
                height: 34
                anchors.verticalCenter: parent.verticalCenter
                contentWidth: chips.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chips
                    spacing: 8
                    Repeater {
                        model: messages.filters
                        delegate: FilterChip {
                            required property var modelData
                            label: modelData.label
                            iconName: modelData.icon
                            selected: modelData.value === messages.filter
                            onTapped: messages.applyFilter(modelData.value)
                        }
                    }
                }
            }
        }
        // The accounts whose chats are missing from the list, each with its reason.
        Rectangle {
            objectName: "failedAccounts"
            width: parent.width
            visible: messages.failedAccounts.length > 0
            height: visible ? 44 : 0
            color: Theme.theme.titleBarBackground
            Flickable {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                contentWidth: failedRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: failedRow
                    height: parent.height
                    spacing: 8
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Не загружены чаты аккаунтов:"
                        color: Theme.theme.titleBarForeground
                    }
                    Repeater {
                        model: messages.failedAccounts
                        delegate: FilterChip {
                            required property var modelData
                            objectName: "failedAccountChip"
                            anchors.verticalCenter: parent.verticalCenter
                            label: modelData.label
                            warning: modelData.error
                        }
                    }
                }
            }
        }
    }

    LoadingView {
        objectName: "loadingView"
        anchors.fill: parent
        visible: messages.body === ScreenState.Loading
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: messages.body === ScreenState.Error
        title: "Ошибка загрузки сообщений"
        message: messages.error
        onRetry: messages.reload()
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: messages.body === ScreenState.Empty
        spacing: 12
        readonly property bool narrowed: messages.totalCount > 0
        AppIcon {
            name: "chat_bubble_outline"
            size: 72
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: parent.narrowed ? "Нет сообщений по выбранному фильтру" : "У вас пока нет сообщений"
            font.pixelSize: 18
            color: Theme.theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: parent.narrowed ? "Попробуйте изменить фильтр поиска" : "Клиенты будут писать вам сюда"
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.fill: parent
        Accessible.role: Accessible.List
        Accessible.name: "Чаты"
        activeFocusOnTab: true
        visible: messages.body === ScreenState.List
        model: messages.chats
        spacing: 8
        topMargin: 12
        bottomMargin: 12
        clip: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        function moveHighlight(step) {
            currentIndex = Math.max(0, Math.min(count - 1, currentIndex + step))
            positionViewAtIndex(currentIndex, ListView.Contain)
        }
        function openCurrent() {
            messages.openChat(currentIndex >= 0 ? currentIndex : 0)
        }
        Keys.onReturnPressed: openCurrent()
        Keys.onEnterPressed: openCurrent()
        delegate: ClientChatCard {
            width: Math.min(list.width - 32, 900)
            x: (list.width - width) / 2
            focus: ListView.isCurrentItem
            highlighted: ListView.isCurrentItem
            onClicked: messages.openChat(index)
        }
    }
}
