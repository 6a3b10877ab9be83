import QtQuick
import Quillo

// One chat of the chat list. Built for every card scrolled into view, so it stays flat:
// plain texts and rectangles, positioned without layouts.
Item {
    id: card
    required property int index
    required property string chatId
    required property string title
    required property string cardId
    required property string avatarUrl
    required property string lastMessage
    required property string timeLabel
    required property bool unread
    required property string unreadBadge
    required property string productInfo
    // The all-chats card: the account's box in place of the id line, the time beside it and
    // the listing under the last message.
    required property string accountLabel
    required property bool awaiting
    readonly property bool inbox: accountLabel.length > 0
    property bool highlighted: false
    // In the list pane beside a conversation: no id line (the chat's menu copies the id).
    property bool compact: false
    signal clicked()

    readonly property var theme: Theme.theme
    objectName: "chatCard"
    // To a screen reader the card is one list item, read as a sentence and opened by pressing.
    Accessible.role: Accessible.ListItem
    Accessible.name: Formats.chatCardName(card.title, card.unread, card.unreadBadge, card.awaiting, card.productInfo,
                                          card.lastMessage, card.timeLabel, card.accountLabel)
    Accessible.focusable: true
    Accessible.selected: card.highlighted
    Accessible.onPressAction: card.clicked()
    implicitHeight: Math.max(avatar.height, texts.height) + (card.compact ? 20 : 28)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.theme.cardColor
        border.width: card.highlighted ? 2 : (card.theme.dark ? 0 : 1)
        border.color: card.highlighted ? Theme.theme.primaryText : Qt.rgba(0, 0, 0, 0.08)
    }
    TapHandler { onTapped: card.clicked() }

    RoundImage {
        id: avatar
        x: card.compact ? 10 : 14
        y: card.compact ? 10 : 14
        size: card.compact ? 40 : 48
        source: card.avatarUrl
        surroundColor: card.theme.cardColor
    }

    Column {
        id: side
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: card.inbox ? texts.y + titleRow.height + texts.spacing : 14
        spacing: 6
        width: Math.max(badge.visible ? badge.width : 0, time.implicitWidth)
        Rectangle {
            id: badge
            objectName: "unreadBadge"
            visible: card.unreadBadge.length > 0
            anchors.right: parent.right
            height: Math.max(22, badgeText.implicitHeight + 4)
            width: Math.max(height, badgeText.implicitWidth + 12)
            radius: height / 2
            color: Theme.theme.error
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: card.unreadBadge
                color: Theme.theme.onError
                font.pixelSize: Theme.type.caption
                font.bold: true
            }
        }
        Text {
            id: time
            objectName: "timeLabel"
            anchors.right: parent.right
            text: card.timeLabel
            color: card.theme.onSurfaceVariant
            font.pixelSize: Theme.type.caption
        }
    }

    Column {
        id: texts
        x: avatar.x + avatar.width + (card.compact ? 10 : 14)
        y: avatar.y
        width: side.x - x - 12
        spacing: 4

        Row {
            id: titleRow
            width: card.inbox ? card.width - texts.x - 14 : parent.width
            spacing: 8
            Text {
                id: titleText
                objectName: "chatTitle"
                width: Math.min(implicitWidth, parent.width - (newBadge.visible ? newBadge.width + 8 : 0))
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.type.subtitle
                font.bold: card.unread
                font.weight: card.unread ? Font.Bold : Font.DemiBold
                color: card.unread ? Theme.theme.unreadTitle : card.theme.onSurface
            }
            Rectangle {
                id: newBadge
                objectName: "newBadge"
                visible: card.unread
                anchors.verticalCenter: titleText.verticalCenter
                width: newText.implicitWidth + 10
                height: Math.max(18, newText.implicitHeight + 2)
                radius: 4
                color: Theme.theme.bubbleMine
                Text {
                    id: newText
                    anchors.centerIn: parent
                    text: "Новое"
                    color: "white"
                    font.pixelSize: Theme.type.overline
                    font.bold: true
                }
            }
        }
        Rectangle {
            objectName: "accountBox"
            visible: card.inbox
            width: Math.min(parent.width, accountText.implicitWidth + 12)
            height: accountText.implicitHeight + 4
            radius: 4
            color: Theme.theme.infoContainer
            Text {
                id: accountText
                objectName: "accountLabel"
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 12
                text: card.accountLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.type.overline
                color: Theme.theme.onInfoContainer
            }
        }
        ProductBox {
            visible: !card.inbox && card.productInfo.length > 0
            text: card.productInfo
        }
        Text {
            objectName: "lastMessage"
            width: parent.width
            text: card.lastMessage
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: Theme.type.body
            color: card.theme.onSurfaceVariant
        }
        ProductBox {
            visible: card.inbox && card.productInfo.length > 0
            text: card.productInfo
        }
    }
}
