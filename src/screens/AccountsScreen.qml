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

    background: Rectangle { color: themeProvider.theme.background }

    header: TitleBar {
        title: "Аккаунты Авито"
        titleSize: 18
        titleBold: true
        IconButton { iconName: "person"; tip: "Профиль пользователя"; iconColor: "white"; onClicked: routerProvider.go("/profile") }
        IconButton { iconName: "inventory_2"; tip: "Мои объявления"; iconColor: "white"; onClicked: routerProvider.go("/items") }
        IconButton { iconName: "message"; tip: "Сообщения от клиентов"; iconColor: "white"; onClicked: routerProvider.go("/messages") }
        IconButton { iconName: "analytics"; tip: "Аналитика"; iconColor: "white"; onClicked: routerProvider.go("/analytics") }
        IconButton { iconName: "notifications"; tip: "Тест уведомления"; iconColor: "white" }
        IconButton {
            objectName: "themeButton"
            iconName: themeProvider.value ? "light_mode" : "dark_mode"
            tip: themeProvider.value ? "Светлая тема" : "Темная тема"
            iconColor: "white"
            onClicked: themeProvider.toggleTheme()
        }
        IconButton { iconName: "settings"; tip: "Настройки"; iconColor: "white"; onClicked: routerProvider.push("SettingsScreen", {}) }
        IconButton { iconName: "add"; iconColor: "white" }
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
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
            text: "Добавить аккаунт"
            iconName: "add"
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
