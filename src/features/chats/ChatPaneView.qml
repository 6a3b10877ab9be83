import QtQuick
import QtQuick.Controls
import Quillo

// The conversation beside a chat list in a wide window: the chat screen itself, loaded for
// the chosen chat, or a hint while none is chosen.
Item {
    id: pane
    objectName: "chatPane"
    required property ChatPane host
    readonly property Item screen: loader.item as Item

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.background
    }
    Rectangle {
        width: 1
        height: parent.height
        color: Theme.theme.outline
    }

    Column {
        anchors.centerIn: parent
        visible: !pane.host.hasChat
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "forum"
            size: 64
            color: Theme.theme.onSurfaceVariant
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Выберите чат слева"
            font.pixelSize: Theme.type.subtitle
            color: Theme.theme.onSurfaceVariant
        }
    }

    Loader {
        id: loader
        objectName: "chatPaneLoader"
        anchors.fill: parent
        anchors.leftMargin: 1
    }

    function show() {
        if (pane.host.wide && pane.host.hasChat)
            loader.setSource("ChatScreen.qml", { "args": pane.host.chat })
        else
            loader.source = ""
    }
    Connections {
        target: pane.host
        function onChatChanged() { pane.show() }
        function onWideChanged() { pane.show() }
    }
    Component.onCompleted: show()
}
