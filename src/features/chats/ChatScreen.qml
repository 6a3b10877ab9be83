pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// One conversation: who and what it is about, the messages as bubbles, the input bar.
Page {
    id: page
    objectName: "ChatScreen"
    property var args: ({})
    readonly property alias state: chat
    readonly property var theme: Theme.theme

    ChatScreenState { id: chat }
    Component.onCompleted: {
        chat.start(page.args)
        input.focusField()
    }

    background: Rectangle { color: page.theme.background }

    header: ChatHeader {
        name: chat.interlocutorName
        shop: chat.shopName
        listing: chat.productInfo
        hasItemUrl: chat.itemUrl.length > 0
        showBack: page.StackView.index > 0
        onBackClicked: Router.pop()
        onOpenItem: chat.openItem()
        onRefresh: chat.reload()
        onCopyChatId: chat.copyChatId()
    }

    // Back where a back arrow is shown, from the keyboard too.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.StackView.index > 0 && page.StackView.status === StackView.Active
        onActivated: Router.pop()
    }

    footer: ChatInputBar {
        id: input
        text: chat.inputText
        onTextChanged: chat.inputText = text
        warning: chat.inputWarning
        onSend: chat.send()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChatStrip {
            objectName: "listingStrip"
            visible: chat.productInfo.length > 0
            Layout.fillWidth: true
            color: page.theme.dark ? "#1A3550" : "#E3F2FD"
            ink: page.theme.dark ? "#90CAF9" : "#1565C0"
            iconName: "shopping_bag"
            text: chat.productInfo
            actionIcon: chat.itemUrl.length > 0 ? "open_in_new" : ""
            actionTip: "Посмотреть объявление"
            onAction: chat.openItem()
        }

        ChatStrip {
            objectName: "fallbackNotice"
            visible: chat.fallbackShown
            Layout.fillWidth: true
            color: page.theme.dark ? "#4A3415" : "#FFF3E0"
            ink: page.theme.dark ? "#FFCC80" : "#E65100"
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
                    font.pixelSize: 18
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
                delegate: MessageBubble {
                    width: list.width
                    avatarSource: chat.interlocutorAvatar
                    onRetry: chat.retry(index)
                    onOpenItem: chat.openMessageItem(index)
                    onShowWhole: wholeText.show(chat.wholeText(index))
                }
            }
        }
    }

    WholeTextView { id: wholeText }
}
