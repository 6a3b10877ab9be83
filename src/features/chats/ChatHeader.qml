import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The chat screen's bar: back, three lines about the conversation, and its actions.
ToolBar {
    id: bar
    property string name
    property string shop
    property string listing
    property bool hasItemUrl: false
    property bool showBack: true
    property bool muted: false
    property bool canBlock: false
    signal backClicked()
    signal openItem()
    signal refresh()
    signal copyChatId()
    signal toggleMute()
    signal block()
    signal find()

    readonly property color ink: Theme.theme.titleBarForeground
    Material.elevation: 0
    Material.foreground: ink
    implicitHeight: Math.max(64, lines.implicitHeight + 14)
    background: Rectangle { color: Theme.theme.titleBarBackground }

    IconButton {
        id: back
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow_back"
        iconColor: bar.ink
        name: "Назад"
        onClicked: bar.backClicked()
    }

    Column {
        id: lines
        anchors.left: back.visible ? back.right : parent.left
        anchors.leftMargin: back.visible ? 4 : 16
        anchors.right: actions.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Label {
            objectName: "headerName"
            width: parent.width
            text: bar.name
            textFormat: Text.PlainText
            color: bar.ink
            font.pixelSize: Theme.type.title
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            objectName: "headerShop"
            width: parent.width
            text: bar.shop
            textFormat: Text.PlainText
            color: Qt.rgba(bar.ink.r, bar.ink.g, bar.ink.b, 0.72)
            font.pixelSize: Theme.type.caption
            elide: Text.ElideRight
        }
        Label {
            objectName: "headerListing"
            visible: bar.listing.length > 0
            width: parent.width
            text: bar.listing
            textFormat: Text.PlainText
            color: Theme.theme.titleBarAccent
            font.pixelSize: Theme.type.caption
            elide: Text.ElideRight
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        AppIcon {
            objectName: "mutedIcon"
            visible: bar.muted
            anchors.verticalCenter: parent.verticalCenter
            name: "notifications_off"
            size: 20
            color: bar.ink
        }
        IconButton {
            objectName: "headerOpenItem"
            visible: bar.hasItemUrl
            iconName: "open_in_new"
            iconColor: bar.ink
            name: "Посмотреть объявление"
            onClicked: bar.openItem()
        }
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: bar.ink
            name: "Обновить историю сообщений"
            onClicked: bar.refresh()
        }
        IconButton {
            id: more
            objectName: "moreButton"
            iconName: "more_vert"
            iconColor: bar.ink
            name: "Ещё"
            onClicked: moreMenu.popup(more, 0, more.height)
            FitMenu {
                id: moreMenu
                objectName: "moreMenu"
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuOpenItem"
                    text: "Открыть объявление"
                    enabled: bar.hasItemUrl
                    onTriggered: bar.openItem()
                }
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuCopyId"
                    text: "Скопировать ID чата"
                    onTriggered: bar.copyChatId()
                }
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuMute"
                    text: bar.muted ? "Включить уведомления" : "Без звука и уведомлений"
                    onTriggered: bar.toggleMute()
                }
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuFind"
                    text: "Поиск в переписке (Ctrl+F)"
                    onTriggered: bar.find()
                }
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuBlock"
                    text: "Заблокировать покупателя"
                    enabled: bar.canBlock
                    onTriggered: bar.block()
                }
                MenuItem {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "menuRefresh"
                    text: "Обновить"
                    onTriggered: bar.refresh()
                }
            }
        }
    }
}
