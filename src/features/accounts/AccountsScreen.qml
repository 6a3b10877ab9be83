import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The hub: the seller's accounts and the way to every other screen.
Page {
    id: page
    objectName: "AccountsScreen"
    property var args: ({})
    readonly property alias state: hub

    AccountsScreenState { id: hub }
    Component.onCompleted: hub.start()

    background: Rectangle { color: Theme.theme.background }

    header: TitleBar {
        title: hub.title
        titleSize: 18
        titleBold: true
        IconButton { iconName: "person"; tip: "Профиль пользователя"; iconColor: "white"; onClicked: hub.goTo("/profile") }
        IconButton { iconName: "inventory_2"; tip: "Мои объявления"; iconColor: "white"; onClicked: hub.goTo("/items") }
        IconButton { iconName: "message"; tip: "Сообщения от клиентов"; iconColor: "white"; onClicked: hub.goTo("/messages") }
        IconButton { iconName: "analytics"; tip: "Аналитика"; iconColor: "white"; onClicked: hub.goTo("/analytics") }
        IconButton {
            objectName: "allChatsToggle"
            visible: hub.count > 0
            iconName: hub.allChatsView ? "account_circle" : "chat"
            tip: hub.allChatsView ? "Показать аккаунты" : "Показать все чаты"
            iconColor: "white"
            onClicked: hub.toggleAllChatsView()
        }
        IconButton { objectName: "testNotificationButton"; iconName: "notifications"; tip: "Тест уведомления"; iconColor: "white"; onClicked: hub.testNotification() }
        IconButton {
            objectName: "themeButton"
            iconName: Theme.value ? "light_mode" : "dark_mode"
            tip: Theme.value ? "Светлая тема" : "Темная тема"
            iconColor: "white"
            onClicked: Theme.toggleTheme()
        }
        IconButton { iconName: "settings"; tip: "Настройки"; iconColor: "white"; onClicked: hub.openSettings() }
        IconButton { objectName: "addAccountButton"; iconName: "add"; iconColor: "white"; onClicked: addDialog.open() }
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
        sourceComponent: PlaceholderScreen { screenName: "AllChatsScreen"; pushed: true; header: null }
    }

    ListView {
        id: list
        objectName: "accountList"
        anchors.fill: parent
        visible: !hub.refreshing && hub.count > 0 && !hub.allChatsView
        model: hub.accounts
        spacing: 12
        topMargin: 16
        bottomMargin: 16
        clip: true
        ScrollBar.vertical: ScrollBar {}
        delegate: AccountCard {
            width: Math.min(list.width - 32, 900)
            x: (list.width - width) / 2
            onClicked: hub.openChats(index)
            onPersonalAuthorization: hub.startPersonalAuthorization(index)
            onReauthorize: hub.reauthAccount(index)
            onStatistics: hub.openStatistics(index)
            onRemove: hub.removeAccount(index)
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: !hub.refreshing && hub.count === 0
        spacing: 12
        AppIcon {
            name: "account_circle"
            size: 80
            color: "#BDBDBD"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Нет добавленных аккаунтов"
            font.pixelSize: 18
            color: "grey"
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Добавьте аккаунт Авито для начала работы"
            font.pixelSize: 14
            color: "grey"
            Layout.alignment: Qt.AlignHCenter
        }
        Item { width: 1; height: 8 }
        AppButton {
            objectName: "emptyAddButton"
            text: "Добавить аккаунт"
            iconName: "add"
            Layout.alignment: Qt.AlignHCenter
            onClicked: addDialog.open()
        }
    }

    AddAccountDialog {
        id: addDialog
        state: hub
        parent: Overlay.overlay
    }
}
