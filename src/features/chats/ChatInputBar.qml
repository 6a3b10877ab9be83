pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The input bar under the conversation. The button or Enter sends and Shift+Enter starts a
// new line, as in the messengers sellers use; the setting "Отправлять по Ctrl+Enter" swaps
// Enter for Ctrl+Enter. A hint under the field says which. The field grows with its text up
// to a few lines, then scrolls. A text longer than the marketplace takes is told under the
// field and sending stays off.
Rectangle {
    id: bar
    property alias text: field.text
    property string warning
    readonly property bool canSend: warning.length === 0
    signal send()
    // A quick reply chosen from the menu (its place in the list).
    signal quickReply(int index)
    // The attach button: pictures to send.
    signal attach()

    // Typing "/" at the start offers the quick replies whose title or text holds what follows.
    readonly property bool slashQuery: field.text.startsWith("/") && field.text.indexOf("\n") < 0
    readonly property var offered: slashQuery || quickMenu.all ? QuickReplies.matching(slashQuery ? field.text.slice(1) : "")
                                                                : []
    onOfferedChanged: {
        if (bar.offered.length > 0 && (bar.slashQuery || quickMenu.all)) {
            quickList.currentIndex = 0
            quickMenu.open()
        } else {
            quickMenu.close()
        }
    }
    function pickQuick(i) {
        if (i < 0 || i >= bar.offered.length)
            return
        const index = bar.offered[i].index
        quickMenu.all = false
        quickMenu.close()
        bar.quickReply(index)
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }

    function focusField() {
        field.forceActiveFocus()
    }
    // Enter with these modifiers sends; otherwise it starts a new line.
    function sendsOn(modifiers) {
        if (ChatSettings.sendWithCtrlEnter)
            return (modifiers & Qt.ControlModifier) !== 0
        return (modifiers & Qt.ShiftModifier) === 0
    }
    function newLine() {
        if (field.selectedText.length > 0)
            field.remove(field.selectionStart, field.selectionEnd)
        field.insert(field.cursorPosition, "\n")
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
            IconButton {
                id: attachButton
                objectName: "attachButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "attach_file"
                iconColor: Theme.theme.onSurfaceVariant
                name: "Отправить фото (или перетащите его в переписку)"
                onClicked: bar.attach()
            }
            IconButton {
                id: quickButton
                objectName: "quickRepliesButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "bolt"
                iconColor: Theme.theme.onSurfaceVariant
                name: QuickReplies.count > 0 ? "Быстрые ответы (или «/» в начале сообщения)"
                                            : "Быстрых ответов пока нет: добавьте их в настройках"
                onClicked: {
                    quickMenu.all = !quickMenu.opened
                    if (!quickMenu.all)
                        quickMenu.close()
                }
            }
            ScrollView {
                id: scroller
                width: parent.width - sendButton.width - quickButton.width - attachButton.width - 3 * parent.spacing
                // One line at least, about six at most.
                height: Math.min(Math.max(48, field.implicitHeight), 150)
                anchors.verticalCenter: parent.verticalCenter
                TextArea {
                    id: field
                    objectName: "messageField"
                    placeholderText: "Введите сообщение..."
                    Accessible.name: "Сообщение"
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    color: Theme.theme.onSurface
                    placeholderTextColor: Theme.theme.onSurfaceVariant
                    font.pixelSize: Theme.type.bodyLarge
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
                    // While the quick replies are offered, Esc closes them, not the page.
                    Keys.onShortcutOverride: event => event.accepted = quickMenu.opened && event.key === Qt.Key_Escape
                    Keys.onPressed: event => {
                        if (quickMenu.opened && (event.key === Qt.Key_Down || event.key === Qt.Key_Up)) {
                            event.accepted = true
                            quickList.currentIndex = Math.max(0, Math.min(quickList.count - 1,
                                quickList.currentIndex + (event.key === Qt.Key_Down ? 1 : -1)))
                        } else if (quickMenu.opened && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                   && !(event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            bar.pickQuick(quickList.currentIndex)
                        } else if (quickMenu.opened && event.key === Qt.Key_Escape) {
                            event.accepted = true
                            quickMenu.all = false
                            quickMenu.close()
                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            event.accepted = true
                            // A held key sends once: its repeats neither send nor add lines.
                            if (!bar.sendsOn(event.modifiers))
                                bar.newLine()
                            else if (!event.isAutoRepeat)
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
                // Reached with Tab; a click leaves the focus in the field.
                focusPolicy: Qt.TabFocus
                Material.background: Theme.theme.sendButton
                Accessible.name: "Отправить"
                ToolTip.visible: hovered
                ToolTip.text: "Отправить (" + ChatSettings.sendKey + ")"
                contentItem: AppIcon {
                    name: "send"
                    size: 20
                    color: Theme.theme.onSendButton
                }
                onClicked: bar.sendNow()
            }
        }
        Label {
            objectName: "sendHint"
            visible: bar.warning.length === 0
            x: attachButton.width + quickButton.width + 20
            width: parent.width - x
            text: ChatSettings.sendHint
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.overline
            elide: Text.ElideRight
        }
        Label {
            objectName: "inputWarning"
            visible: bar.warning.length > 0
            width: parent.width
            text: bar.warning
            color: Theme.theme.error
            font.pixelSize: Theme.type.caption
            wrapMode: Text.Wrap
        }
    }

    Popup {
        id: quickMenu
        objectName: "quickMenu"
        // Opened from the button: every reply, whatever the field holds.
        property bool all: false
        y: -height - 4
        x: 12
        width: Math.min(bar.width - 24, 480)
        height: Math.min(quickList.contentHeight + topPadding + bottomPadding, 320)
        padding: 4
        focus: false
        closePolicy: Popup.CloseOnPressOutsideParent
        onClosed: all = false
        ListView {
            id: quickList
            objectName: "quickList"
            anchors.fill: parent
            clip: true
            model: bar.offered
            highlightMoveDuration: 0
            delegate: ItemDelegate {
                id: quickItem
                required property var modelData
                required property int index
                objectName: "quickItem"
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                contentItem: Column {
                    spacing: 2
                    Label {
                        width: parent.width
                        text: quickItem.modelData.title
                        font.bold: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Label {
                        width: parent.width
                        text: quickItem.modelData.text
                        color: Theme.theme.onSurfaceVariant
                        font.pixelSize: Theme.type.caption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                }
                onClicked: bar.pickQuick(quickItem.index)
            }
        }
    }
}
