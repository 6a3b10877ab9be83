import QtQuick
import QtQuick.Controls
import Quillo

// Over the top of a chat list whose order is held while the pointer is on it: chats with new
// messages wait for the pointer to leave, or for this chip, which puts them on top now.
AbstractButton {
    id: chip
    required property ChatListModel model
    required property ListView list
    objectName: "newMessagesChip"
    visible: chip.model.orderWaiting
    padding: 8
    leftPadding: 14
    rightPadding: 16
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: "Новые сообщения"
    onClicked: {
        chip.model.applyWaitingOrder()
        chip.list.positionViewAtBeginning()
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.theme.sendButton
    }
    contentItem: Row {
        spacing: 6
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_upward"
            size: 16
            color: Theme.theme.onSendButton
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Новые сообщения"
            font.pixelSize: Theme.type.label
            font.bold: true
            color: Theme.theme.onSendButton
        }
    }
}
