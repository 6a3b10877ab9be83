import QtQuick
import QtQuick.Controls
import Quillo

// A listing's actions; a draft can be deleted but has no statistics or promotion.
FitMenu {
    id: menu
    property bool draft: false
    signal chosen(string code)

    onClosed: menu.destroy()

    MenuItem {
        font.pixelSize: Theme.type.subtitle
        text: "Просмотр"
        onTriggered: menu.chosen("view")
    }
    MenuItem {
        font.pixelSize: Theme.type.subtitle
        text: "Редактировать"
        onTriggered: menu.chosen("edit")
    }
    MenuItem {
        font.pixelSize: Theme.type.subtitle
        text: "Статистика"
        visible: !menu.draft
        height: visible ? implicitHeight : 0
        onTriggered: menu.chosen("stats")
    }
    MenuItem {
        font.pixelSize: Theme.type.subtitle
        text: "Продвинуть"
        visible: !menu.draft
        height: visible ? implicitHeight : 0
        onTriggered: menu.chosen("promote")
    }
    MenuItem {
        font.pixelSize: Theme.type.subtitle
        objectName: "deleteDraftItem"
        text: "Удалить черновик"
        visible: menu.draft
        height: visible ? implicitHeight : 0
        onTriggered: menu.chosen("delete")
    }
}
