import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The hub: the seller's accounts and the way to every other screen.
Page {
    id: page
    objectName: "AccountsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: hub.title
    property var args: ({})
    readonly property alias state: hub

    // Title-bar actions, most needed first: when the bar is too narrow for all of them beside
    // the title, the ones at the end of this list move into the overflow menu.
    readonly property var actionPriority: ["add", "allChats", "theme", "settings", "notification", "analytics",
        "messages", "items", "profile"]
    readonly property var availableActions: actionPriority.filter(a => a !== "allChats" || hub.count > 0)
    readonly property int barSlots: titleBar.actionSlots
    readonly property int shownActions: availableActions.length <= barSlots ? availableActions.length : Math.max(0, barSlots - 1)
    readonly property bool hasOverflow: shownActions < availableActions.length

    function inBar(action: string): bool {
        const rank = availableActions.indexOf(action)
        return rank >= 0 && rank < shownActions
    }
    function inMenu(action: string): bool {
        return availableActions.indexOf(action) >= shownActions
    }

    AccountsScreenState {
        id: hub
    }
    Component.onCompleted: hub.start()

    background: Rectangle {
        color: Theme.theme.background
    }

    header: TitleBar {
        id: titleBar
        objectName: "hubTitleBar"
        title: hub.title
        titleSize: Theme.type.title
        titleBold: true
        IconButton {
            visible: page.inBar("profile")
            iconName: "person"
            name: "Профиль пользователя"
            onClicked: hub.goTo("/profile")
        }
        IconButton {
            visible: page.inBar("items")
            iconName: "inventory_2"
            name: "Мои объявления"
            onClicked: hub.goTo("/items")
        }
        IconButton {
            visible: page.inBar("messages")
            iconName: "message"
            name: "Сообщения от клиентов"
            onClicked: hub.goTo("/messages")
        }
        IconButton {
            visible: page.inBar("analytics")
            iconName: "analytics"
            name: "Аналитика"
            onClicked: hub.goTo("/analytics")
        }
        IconButton {
            objectName: "allChatsToggle"
            visible: page.inBar("allChats")
            iconName: hub.allChatsView ? "account_circle" : "forum"
            name: hub.allChatsView ? "Показать аккаунты" : "Показать все чаты"
            onClicked: hub.toggleAllChatsView()
        }
        IconButton {
            objectName: "testNotificationButton"
            visible: page.inBar("notification")
            iconName: "notifications"
            name: "Тест уведомления"
            onClicked: hub.testNotification()
        }
        IconButton {
            objectName: "themeButton"
            visible: page.inBar("theme")
            iconName: Theme.value ? "light_mode" : "dark_mode"
            name: Theme.value ? "Светлая тема" : "Темная тема"
            onClicked: Theme.toggleTheme()
        }
        IconButton {
            visible: page.inBar("settings")
            iconName: "settings"
            name: "Настройки"
            onClicked: hub.openSettings()
        }
        IconButton {
            objectName: "addAccountButton"
            visible: page.inBar("add")
            iconName: "add"
            name: "Добавить аккаунт"
            onClicked: addDialog.open()
        }
        IconButton {
            id: overflowButton
            objectName: "overflowButton"
            visible: page.hasOverflow
            iconName: "more_vert"
            iconColor: Theme.theme.titleBarForeground
            name: "Ещё"
            onClicked: overflowMenu.open()
            FitMenu {
                id: overflowMenu
                objectName: "overflowMenu"
                // Opens leftwards from the button at the window's right edge.
                x: overflowButton.width - width
                y: overflowButton.height
                MenuAction {
                    objectName: "menuProfile"
                    visible: page.inMenu("profile")
                    iconName: "person"
                    text: "Профиль пользователя"
                    onTriggered: hub.goTo("/profile")
                }
                MenuAction {
                    objectName: "menuItems"
                    visible: page.inMenu("items")
                    iconName: "inventory_2"
                    text: "Мои объявления"
                    onTriggered: hub.goTo("/items")
                }
                MenuAction {
                    objectName: "menuMessages"
                    visible: page.inMenu("messages")
                    iconName: "message"
                    text: "Сообщения от клиентов"
                    onTriggered: hub.goTo("/messages")
                }
                MenuAction {
                    objectName: "menuAnalytics"
                    visible: page.inMenu("analytics")
                    iconName: "analytics"
                    text: "Аналитика"
                    onTriggered: hub.goTo("/analytics")
                }
                MenuAction {
                    objectName: "menuAllChats"
                    visible: page.inMenu("allChats")
                    iconName: hub.allChatsView ? "account_circle" : "forum"
                    text: hub.allChatsView ? "Показать аккаунты" : "Показать все чаты"
                    onTriggered: hub.toggleAllChatsView()
                }
                MenuAction {
                    objectName: "menuNotification"
                    visible: page.inMenu("notification")
                    iconName: "notifications"
                    text: "Тест уведомления"
                    onTriggered: hub.testNotification()
                }
                MenuAction {
                    objectName: "menuTheme"
                    visible: page.inMenu("theme")
                    iconName: Theme.value ? "light_mode" : "dark_mode"
                    text: Theme.value ? "Светлая тема" : "Темная тема"
                    onTriggered: Theme.toggleTheme()
                }
                MenuAction {
                    objectName: "menuSettings"
                    visible: page.inMenu("settings")
                    iconName: "settings"
                    text: "Настройки"
                    onTriggered: hub.openSettings()
                }
                MenuAction {
                    objectName: "menuAdd"
                    visible: page.inMenu("add")
                    iconName: "add"
                    text: "Добавить аккаунт"
                    onTriggered: addDialog.open()
                }
            }
        }
    }

    LoadingView {
        objectName: "refreshBanner"
        anchors.fill: parent
        visible: hub.refreshing
        text: "Обновляем информацию об аккаунтах..."
    }

    Loader {
        objectName: "allChatsView"
        anchors.fill: parent
        active: !hub.refreshing && hub.count > 0 && hub.allChatsView
        // By its file, so its list's bound delegates are made in its own context.
        source: "../inbox/AllChatsScreen.qml"
    }

    // Above the cards: the search across every account's stored chats and messages (Ctrl+K).
    Button {
        id: hubSearch
        objectName: "hubSearchButton"
        visible: !hub.refreshing && hub.count > 0 && !hub.allChatsView
        anchors.top: parent.top
        anchors.topMargin: 16
        width: Math.min(parent.width - 32, 900)
        x: (parent.width - width) / 2
        height: 48
        topInset: 0
        bottomInset: 0
        padding: 0
        Accessible.name: "Поиск по всем аккаунтам"
        Accessible.description: "Ctrl+K"
        onClicked: GlobalSearch.show()
        background: Rectangle {
            radius: Theme.theme.inputRadius
            color: Theme.theme.inputFill
            border.color: hubSearch.visualFocus ? Theme.theme.inputFocusBorder : Theme.theme.inputBorder
            border.width: hubSearch.visualFocus ? Theme.theme.inputFocusBorderWidth : Theme.theme.inputBorderWidth
        }
        // No ids inside: the content item is deferred.
        contentItem: Row {
            leftPadding: 14
            rightPadding: 14
            spacing: 10
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 22
                color: Theme.theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28 - 22 - 20 - 60
                text: "Поиск по чатам и сообщениям всех аккаунтов"
                elide: Text.ElideRight
                color: Theme.theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: 60
                horizontalAlignment: Text.AlignRight
                text: "Ctrl+K"
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onSurfaceVariant
            }
        }
    }

    AccountList {
        objectName: "accountList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: hubSearch.bottom
        anchors.bottom: parent.bottom
        visible: !hub.refreshing && hub.count > 0 && !hub.allChatsView
        hub: hub
        onRemoveRequested: (clientId, name) => removeDialog.ask(clientId, name)
    }

    HubEmptyState {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: !hub.refreshing && hub.count === 0
        onAddClicked: addDialog.open()
    }

    AddAccountDialog {
        id: addDialog
        state: hub
        parent: Overlay.overlay
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "removeAccountDialog"
        property string clientId
        property string accountName
        parent: Overlay.overlay
        question: "Удалить аккаунт " + removeDialog.accountName + "?"
        confirmText: "Удалить"
        confirmColor: Theme.theme.error
        function ask(id: string, name: string) {
            removeDialog.clientId = id
            removeDialog.accountName = name
            removeDialog.open()
        }
        onConfirmed: hub.removeAccountWithId(removeDialog.clientId)
    }
}
