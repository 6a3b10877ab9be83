pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// One conversation: who and what it is about, the messages as bubbles, the input bar.
Page {
    id: page
    objectName: "ChatScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Чат: " + chat.interlocutorName
    property var args: ({})
    readonly property alias state: chat
    readonly property var theme: Theme.theme

    ChatScreenState { id: chat }
    Component.onCompleted: {
        chat.start(page.args)
        // Tab reads the bars in the order they stand: title bar, conversation, input bar.
        // The page makes the bottom bar its first child, and Tab follows the children: made
        // its last child again, it comes after the page's content.
        const bottom = page.footer
        bottom.parent = null
        bottom.parent = page
        input.focusField()
    }

    background: Rectangle { color: page.theme.background }

    header: ChatHeader {
        name: chat.interlocutorName
        shop: chat.shopName
        listing: chat.productInfo
        hasItemUrl: chat.itemUrl.length > 0
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        onOpenItem: chat.openItem()
        onRefresh: chat.reload()
        onCopyChatId: chat.copyChatId()
        muted: chat.muted
        onToggleMute: chat.muted = !chat.muted
        canBlock: chat.canBlock
        onBlock: confirmBlock.open()
        onFind: findBar.show()
    }

    // Shown: a page on top, or the conversation beside a list that is itself shown.
    readonly property bool active: page.visible
                                   && (page.StackView.status === StackView.Active || page.StackView.index < 0)
    // Beside a list, Ctrl+F is the conversation's while the focus is in it, else the list's.
    readonly property bool focused: {
        for (let p = page.Window.activeFocusItem; p; p = p.parent) {
            if (p === page)
                return true
        }
        return false
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.active && (page.StackView.index >= 0 || page.focused)
        onActivated: findBar.show()
    }

    // Back where a back arrow is shown, from the keyboard too.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.StackView.index >= 0 && page.StackView.status === StackView.Active
        onActivated: Router.back()
    }

    footer: ChatInputBar {
        id: input
        text: chat.inputText
        onTextChanged: chat.inputText = text
        warning: chat.inputWarning
        onSend: chat.send()
        onQuickReply: index => chat.applyQuickReply(index)
        onAttach: (attachDialog.createObject(page) as FileDialog).open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChatStrip {
            objectName: "listingStrip"
            visible: chat.productInfo.length > 0
            Layout.fillWidth: true
            color: Theme.theme.infoContainer
            ink: Theme.theme.onInfoContainer
            iconName: "shopping_bag"
            text: chat.productInfo
            actionIcon: chat.itemUrl.length > 0 ? "open_in_new" : ""
            actionTip: "Посмотреть объявление"
            onAction: chat.openItem()
        }

        // Ctrl+F: the matching bubbles are outlined, the current one stronger.
        Rectangle {
            id: findBar
            objectName: "findBar"
            visible: false
            Layout.fillWidth: true
            implicitHeight: visible ? 48 : 0
            color: page.theme.titleBarBackground
            function show() {
                visible = true
                findField.forceActiveFocus()
                findField.selectAll()
            }
            function hide() {
                visible = false
                chat.findText = ""
                input.focusField()
            }
            AppTextField {
                id: findField
                objectName: "findField"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: findCount.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Поиск в переписке"
                text: chat.findText
                onTextChanged: chat.findText = text
                Keys.onReturnPressed: event => chat.findStep(event.modifiers & Qt.ShiftModifier ? 1 : -1)
                Keys.onEnterPressed: event => chat.findStep(event.modifiers & Qt.ShiftModifier ? 1 : -1)
                Keys.onUpPressed: chat.findStep(-1)
                Keys.onDownPressed: chat.findStep(1)
                Keys.onEscapePressed: findBar.hide()
                // Esc closes the search, not the page under it.
                Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
            }
            Label {
                id: findCount
                objectName: "findCount"
                anchors.right: findButtons.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                text: chat.findText.length === 0 ? "" : chat.findCount === 0 ? "Не найдено"
                                                   : (chat.findIndex + 1) + " из " + chat.findCount
                color: Theme.theme.titleBarForeground
            }
            Row {
                id: findButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                IconButton {
                    objectName: "findPrevious"
                    iconName: "keyboard_arrow_up"
                    iconColor: Theme.theme.titleBarForeground
                    name: "Предыдущее (Enter)"
                    enabled: chat.findCount > 0
                    onClicked: chat.findStep(-1)
                }
                IconButton {
                    objectName: "findNext"
                    iconName: "keyboard_arrow_down"
                    iconColor: Theme.theme.titleBarForeground
                    name: "Следующее (Shift+Enter)"
                    enabled: chat.findCount > 0
                    onClicked: chat.findStep(1)
                }
                IconButton {
                    objectName: "findClose"
                    iconName: "close"
                    iconColor: Theme.theme.titleBarForeground
                    name: "Закрыть поиск (Esc)"
                    onClicked: findBar.hide()
                }
            }
        }

        ChatStrip {
            objectName: "fallbackNotice"
            visible: chat.fallbackShown
            Layout.fillWidth: true
            color: Theme.theme.warningContainer
            ink: Theme.theme.onWarningContainer
            iconName: "info"
            text: "Показано только последнее сообщение. API для истории недоступен."
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            LoadingView {
                objectName: "loadingView"
                anchors.fill: parent
                visible: chat.body === ScreenState.Loading
                text: "Загружаем сообщения..."
            }

            ErrorView {
                objectName: "errorView"
                anchors.fill: parent
                visible: chat.body === ScreenState.Error
                title: "Ошибка загрузки сообщений"
                message: chat.notice
                onRetry: chat.reload()
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: chat.body === ScreenState.Empty
                spacing: 10
                AppIcon {
                    name: "chat_bubble_outline"
                    size: 64
                    color: page.theme.onSurfaceVariant
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Нет сообщений"
                    font.pixelSize: Theme.type.title
                    color: page.theme.onSurface
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "Начните общение с покупателем"
                    color: page.theme.onSurfaceVariant
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                Accessible.role: Accessible.List
                Accessible.name: "Сообщения"
                // Reached with Tab at the newest message; the arrows then move through the
                // messages, each taking the focus so that a screen reader reads it, and Enter
                // sends a failed one again.
                activeFocusOnTab: true
                currentIndex: -1
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                function moveCurrent(step) {
                    if (count === 0)
                        return
                    currentIndex = currentIndex < 0 ? count - 1
                                                    : Math.max(0, Math.min(count - 1, currentIndex + step))
                    positionViewAtIndex(currentIndex, ListView.Contain)
                    following = currentIndex === count - 1
                }
                onActiveFocusChanged: {
                    if (activeFocus && currentIndex < 0)
                        moveCurrent(0)
                }
                Keys.onUpPressed: moveCurrent(-1)
                Keys.onDownPressed: moveCurrent(1)
                Keys.onReturnPressed: chat.retry(currentIndex) // does nothing unless it failed
                Keys.onEnterPressed: chat.retry(currentIndex) // does nothing unless it failed
                visible: chat.body === ScreenState.List
                model: chat.messages
                topMargin: 8
                bottomMargin: 8
                clip: true
                cacheBuffer: height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // Opens at the newest message and keeps up with new ones while the user
                // reads the end; scrolled back, the view stays where the user put it.
                property bool following: true
                function follow() {
                    if (following)
                        followLater.restart()
                }
                // One jump after the current burst of changes, not one per change.
                Timer {
                    id: followLater
                    interval: 0
                    onTriggered: list.positionViewAtEnd()
                }
                onMovementEnded: following = atYEnd
                onCountChanged: follow()
                onVisibleChanged: follow()
                onHeightChanged: follow()
                // Bubbles measure themselves as they are built (pictures later still).
                onContentHeightChanged: follow()
                // Opened at a message: it is brought to the middle once the history holds it, and
                // outlined for a moment.
                property string flashedId
                Timer {
                    id: flashTimer
                    interval: 2500
                    onTriggered: list.flashedId = ""
                }
                // Again once the bubbles around it have measured themselves.
                Timer {
                    id: targetLater
                    interval: 0
                    onTriggered: list.positionViewAtIndex(chat.targetPosition, ListView.Center)
                }
                Connections {
                    target: chat
                    function onTargetFound() {
                        list.following = false
                        followLater.stop()
                        list.positionViewAtIndex(chat.targetPosition, ListView.Center)
                        targetLater.restart()
                        list.flashedId = chat.targetMessageId
                        flashTimer.restart()
                    }
                }
                Connections {
                    target: chat
                    function onFindChanged() {
                        if (chat.findPosition >= 0) {
                            list.following = false
                            list.positionViewAtIndex(chat.findPosition, ListView.Center)
                        }
                    }
                }
                delegate: MessageBubble {
                    width: list.width
                    focus: ListView.isCurrentItem
                    author: mine ? "Вы" : chat.interlocutorName
                    avatarSource: chat.interlocutorAvatar
                    player: chat.voice
                    currentMatch: index === chat.findPosition
                    flashed: list.flashedId.length > 0 && messageId === list.flashedId
                    onCancelUpload: chat.cancelUpload(index)
                    onToggleVoice: chat.toggleVoice(index)
                    onDeleteRequested: {
                        confirmDelete.position = index
                        confirmDelete.open()
                    }
                    onRetry: chat.retry(index)
                    onOpenItem: chat.openMessageItem(index)
                    onShowWhole: wholeText.show(chat.wholeText(index))
                    onCopied: copiedNote.show()
                }
            }
        }
    }

    WholeTextView { id: wholeText }

    // A message the buyer writes while the chat is open is said by a screen reader. Qt 6.4 has
    // neither live regions nor announcements: an alert (not drawn) shows for a moment with the
    // message as its name, which the desktop's reader presents as it appears.
    Item {
        id: arrival
        objectName: "arrivalAlert"
        property string said
        visible: arrivalShown.running
        Accessible.role: Accessible.AlertMessage
        Accessible.name: arrival.said
        Timer {
            id: arrivalShown
            interval: 4000
        }
        Connections {
            target: chat.messages
            // Appended after what was already there (the first load is not news) and not the seller's own.
            function onRowsInserted(parent, first, last) {
                if (first === 0 || last !== chat.messages.rowCount() - 1)
                    return
                const bubble = chat.messages.spokenAt(last)
                if (bubble.mine)
                    return
                arrival.said = "Новое сообщение. " + Formats.messageName(chat.interlocutorName, bubble.text, bubble.time, 0)
                // Hidden first, so that a second message shows again and is said too.
                arrivalShown.stop()
                Qt.callLater(arrivalShown.start)
            }
        }
    }

    // A short note over the input that a message was copied.
    Rectangle {
        id: copiedNote
        objectName: "copiedNote"
        function show() { copiedTimer.restart() }
        visible: copiedTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: copiedText.implicitWidth + 32
        height: copiedText.implicitHeight + 16
        radius: height / 2
        color: Theme.theme.messageBarBackground
        z: 10
        Label {
            id: copiedText
            anchors.centerIn: parent
            text: "Скопировано"
            color: Theme.theme.messageBarForeground
        }
        Timer {
            id: copiedTimer
            interval: 1500
        }
    }

    // Image files dropped on the conversation are shown before they are sent.
    DropArea {
        id: drop
        objectName: "photoDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: event => {
            if (event.hasUrls) {
                chat.choosePhotos(event.urls)
                event.acceptProposedAction()
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: drop.containsDrag
            color: Qt.rgba(Theme.theme.info.r, Theme.theme.info.g, Theme.theme.info.b, 0.18)
            border.color: Theme.theme.info
            border.width: 2
            Label {
                anchors.centerIn: parent
                text: "Отпустите, чтобы отправить фото"
                font.pixelSize: Theme.type.title
                color: page.theme.onSurface
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "confirmDeleteMessage"
        property int position: -1
        parent: Overlay.overlay
        question: "Удалить сообщение? Покупатель увидит, что оно удалено."
        confirmText: "Удалить"
        confirmColor: Theme.theme.error
        onConfirmed: chat.deleteMessage(position)
    }
    ConfirmDialog {
        id: confirmBlock
        objectName: "confirmBlockBuyer"
        parent: Overlay.overlay
        question: "Заблокировать покупателя «" + chat.interlocutorName + "»? Он больше не сможет вам писать."
        confirmText: "Заблокировать"
        confirmColor: Theme.theme.error
        onConfirmed: chat.blockBuyer()
    }
    PhotoPreviewDialog {
        parent: Overlay.overlay
        chat: page.state
    }
    Component {
        id: attachDialog
        AppFileDialog {
            title: "Отправить фото"
            fileMode: FileDialog.OpenFiles
            nameFilters: ["Изображения (*.jpg *.jpeg *.png *.gif *.bmp *.heic)"]
            onAccepted: chat.choosePhotos(selectedFiles)
        }
    }
}
