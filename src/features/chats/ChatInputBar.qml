import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The input bar under the conversation. Only the button sends; a text longer than the
// marketplace takes is told under the field and the button stays off.
Rectangle {
    id: bar
    property alias text: field.text
    property string warning
    signal send()

    implicitHeight: column.implicitHeight + 20
    color: Theme.theme.cardColor
    Rectangle { width: parent.width; height: 1; color: Theme.theme.outline }

    Column {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 4
        Row {
            width: parent.width
            spacing: 10
            AppTextField {
                id: field
                objectName: "messageField"
                width: parent.width - sendButton.width - parent.spacing
                placeholderText: "Введите сообщение..."
                anchors.verticalCenter: parent.verticalCenter
            }
            RoundButton {
                id: sendButton
                objectName: "sendButton"
                width: 46
                height: 46
                anchors.verticalCenter: parent.verticalCenter
                enabled: bar.warning.length === 0
                Material.background: Theme.theme.dark ? Theme.theme.accent : "#1976D2"
                Accessible.name: "Отправить"
                contentItem: AppIcon {
                    name: "send"
                    size: 20
                    color: Theme.theme.dark ? "#1A1A2E" : "white"
                }
                onClicked: bar.send()
            }
        }
        Label {
            objectName: "inputWarning"
            visible: bar.warning.length > 0
            width: parent.width
            text: bar.warning
            color: "#E53935"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
