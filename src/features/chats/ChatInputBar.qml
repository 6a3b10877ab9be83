import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The input bar under the conversation. The button or Ctrl+Enter sends (Enter alone starts
// a new line); the field grows with its text up to a few lines, then scrolls. A text longer
// than the marketplace takes is told under the field and sending stays off.
Rectangle {
    id: bar
    property alias text: field.text
    property string warning
    readonly property bool canSend: warning.length === 0
    signal send()

    function focusField() {
        field.forceActiveFocus()
    }
    function sendNow() {
        if (bar.canSend)
            bar.send()
        // The button would take the focus: the next message is typed at once.
        field.forceActiveFocus()
    }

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
            ScrollView {
                id: scroller
                width: parent.width - sendButton.width - parent.spacing
                // One line at least, about six at most.
                height: Math.min(Math.max(48, field.implicitHeight), 150)
                anchors.verticalCenter: parent.verticalCenter
                TextArea {
                    id: field
                    objectName: "messageField"
                    placeholderText: "Введите сообщение..."
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    color: Theme.theme.onSurface
                    placeholderTextColor: Theme.theme.onSurfaceVariant
                    font.pixelSize: 15
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: Theme.theme.inputRadius
                        color: Theme.theme.inputFill
                        border.color: field.activeFocus ? Theme.theme.inputFocusBorder : Theme.theme.inputBorder
                        border.width: field.activeFocus ? Theme.theme.inputFocusBorderWidth
                                                        : Theme.theme.inputBorderWidth
                    }
                    Keys.onPressed: event => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            bar.sendNow()
                        }
                    }
                }
            }
            RoundButton {
                id: sendButton
                objectName: "sendButton"
                width: 46
                height: 46
                anchors.verticalCenter: parent.verticalCenter
                enabled: bar.canSend
                focusPolicy: Qt.NoFocus
                Material.background: Theme.theme.dark ? Theme.theme.accent : "#1976D2"
                Accessible.name: "Отправить"
                ToolTip.visible: hovered
                ToolTip.text: "Отправить (Ctrl+Enter)"
                contentItem: AppIcon {
                    name: "send"
                    size: 20
                    color: Theme.theme.dark ? "#1A1A2E" : "white"
                }
                onClicked: bar.sendNow()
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
