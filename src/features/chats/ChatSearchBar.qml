import QtQuick
import Quillo

// The chat list's search field under the title: a search icon before it and, while it
// holds text, a button that empties it.
Rectangle {
    id: bar
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    // Enter in the field (the inbox opens its highlighted chat).
    signal submitted()
    function focusField() {
        field.forceActiveFocus()
        field.selectAll()
    }
    // The field has text and the focus: Home and End move its cursor.
    readonly property bool editing: field.activeFocus && field.text.length > 0
    // Home or End in the empty field: they move the list instead.
    signal navigate(int key)
    implicitHeight: field.implicitHeight + 20
    color: Theme.theme.titleBarBackground

    AppTextField {
        id: field
        objectName: "searchField"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 6
        anchors.bottomMargin: 14
        placeholderText: "Поиск по чатам..."
        Accessible.name: "Поиск по чатам"
        leftPadding: 44
        rightPadding: clearButton.visible ? 48 : 14
        Keys.onReturnPressed: bar.submitted()
        Keys.onEnterPressed: bar.submitted()
        Keys.onPressed: event => {
            if (field.text.length === 0 && (event.key === Qt.Key_Home || event.key === Qt.Key_End)) {
                event.accepted = true
                bar.navigate(event.key)
            }
        }

        AppIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 22
            color: Theme.theme.onSurfaceVariant
        }
        IconButton {
            id: clearButton
            objectName: "clearSearchButton"
            visible: field.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            iconName: "clear"
            iconSize: 20
            iconColor: Theme.theme.onSurfaceVariant
            name: "Очистить"
            onClicked: field.clear()
        }
    }
}
