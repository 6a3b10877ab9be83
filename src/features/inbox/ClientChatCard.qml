import QtQuick
import Quillo

// One buyer conversation of the messages screen: the initial in a circle, the name and the
// time, the listing, the price and the last message, and the unread count.
Item {
    id: card
    required property int index
    required property string clientName
    required property string initial
    required property string itemTitle
    required property string priceText
    required property string lastText
    required property string timeLabel
    required property string unreadText
    property bool highlighted: false
    signal clicked()

    readonly property var theme: Theme.theme
    objectName: "clientChatCard"
    // To a screen reader the card is one list item, read as a sentence and opened by pressing.
    Accessible.role: Accessible.ListItem
    Accessible.name: Formats.chatCardName(card.clientName, false, card.unreadText, false,
                                          card.itemTitle + (card.priceText.length > 0 ? " " + card.priceText : ""),
                                          card.lastText, card.timeLabel, "")
    Accessible.focusable: true
    Accessible.selected: card.highlighted
    Accessible.onPressAction: card.clicked()
    implicitHeight: Math.max(avatar.height, texts.height) + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.theme.cardColor
        border.width: card.highlighted ? 2 : (card.theme.dark ? 0 : 1)
        border.color: card.highlighted ? Theme.theme.primaryText : Qt.rgba(0, 0, 0, 0.08)
    }
    TapHandler { onTapped: card.clicked() }

    Rectangle {
        id: avatar
        x: 14
        y: 14
        width: 56
        height: 56
        radius: 28
        color: card.theme.avatarBackground
        Text {
            objectName: "avatarInitial"
            anchors.centerIn: parent
            text: card.initial
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.bold: true
            color: card.theme.avatarForeground
        }
    }

    Rectangle {
        id: badge
        objectName: "unreadBadge"
        visible: card.unreadText.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(24, badgeText.implicitWidth + 12)
        height: 24
        radius: 12
        color: Theme.theme.error
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: card.unreadText
            color: Theme.theme.onError
            font.pixelSize: 12
            font.bold: true
        }
    }

    Column {
        id: texts
        x: avatar.x + avatar.width + 14
        y: 14
        width: (badge.visible ? badge.x - 12 : card.width - 14) - x
        spacing: 4

        Item {
            width: parent.width
            height: nameText.implicitHeight
            Text {
                id: nameText
                objectName: "clientName"
                width: parent.width - time.implicitWidth - 8
                text: card.clientName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.bold: true
                color: card.theme.onSurface
            }
            Text {
                id: time
                objectName: "timeLabel"
                anchors.right: parent.right
                visible: card.timeLabel.length > 0
                text: card.timeLabel
                font.pixelSize: 12
                color: card.theme.onSurfaceVariant
            }
        }
        Text {
            objectName: "itemTitle"
            width: parent.width
            text: card.itemTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: card.theme.primaryText
        }
        Text {
            objectName: "price"
            visible: card.priceText.length > 0
            text: card.priceText
            font.pixelSize: 14
            font.bold: true
            color: card.theme.success
        }
        Text {
            objectName: "lastText"
            width: parent.width
            text: card.lastText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.pixelSize: 14
            color: card.theme.onSurfaceVariant
        }
    }
}
