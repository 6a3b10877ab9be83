pragma ComponentBehavior: Bound

import QtQuick
import Quillo

// One listing of the items screen: picture, title with its status chip, price, category,
// location and id, two lines of description, and a menu of actions.
Rectangle {
    id: card
    required property int index
    required property var itemId
    required property string title
    required property string priceText
    required property string statusLabel
    required property string statusColour
    required property string statusIcon
    required property string categoryText
    required property string locationText
    required property string description
    required property string imageUrl
    required property bool hasImage
    required property bool draft
    signal clicked()
    signal action(string code)

    objectName: "itemCard"
    // One list item to a screen reader; reached with Tab and opened with Enter, its
    // actions button next.
    Accessible.role: Accessible.ListItem
    Accessible.name: card.said(card.said(card.said(card.said(card.title, card.draft ? "черновик" : card.statusLabel),
                                                       card.priceText), card.categoryText), card.locationText)
    function said(before: string, part: string): string {
        return part.length > 0 ? before + ", " + part : before
    }
    Accessible.focusable: true
    Accessible.onPressAction: card.clicked()
    activeFocusOnTab: true
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onSpacePressed: card.clicked()
    implicitHeight: Math.max(136, texts.implicitHeight + 32)
    radius: 12
    color: Theme.theme.cardColor
    border.width: Theme.theme.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.08)

    TapHandler { onTapped: card.clicked() }
    FocusRing {
        shown: card.activeFocus
        radius: card.radius + 3
    }

    Rectangle {
        id: picture
        x: 16
        y: 16
        width: 120
        height: 120
        radius: 8
        color: Theme.theme.surfaceVariant
        clip: true
        Image {
            id: image
            objectName: "itemImage"
            anchors.fill: parent
            source: card.hasImage ? card.imageUrl : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        AppIcon {
            objectName: "imagePlaceholder"
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            name: "hide_image"
            size: 40
            color: Theme.theme.onSurfaceVariant
        }
    }

    Column {
        id: texts
        anchors.left: picture.right
        anchors.leftMargin: 16
        anchors.right: more.left
        anchors.rightMargin: 8
        y: 16
        spacing: 8
        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, chips.implicitHeight)
            Text {
                id: titleText
                objectName: "itemTitle"
                anchors.left: parent.left
                anchors.right: chips.left
                anchors.rightMargin: 8
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.type.title
                font.weight: Font.Bold
                color: Theme.theme.onSurface
            }
            Row {
                id: chips
                anchors.right: parent.right
                spacing: 6
                ListingChip {
                    objectName: "draftChip"
                    visible: card.draft
                    text: "Черновик"
                    iconName: "edit_note"
                    tint: Theme.theme.info
                    bordered: true
                }
                ListingChip {
                    objectName: "statusChip"
                    visible: !card.draft
                    text: card.statusLabel
                    iconName: card.statusIcon
                    tint: Theme.tint(card.statusColour, Theme.value)
                    bordered: true
                }
            }
        }
        Text {
            objectName: "itemPrice"
            text: card.priceText
            font.pixelSize: Theme.type.title
            font.weight: Font.Bold
            color: Theme.theme.primaryText
        }
        Row {
            spacing: 8
            ListingChip {
                text: card.categoryText
                iconName: "category"
                tint: Theme.theme.info
            }
            ListingChip {
                text: card.locationText
                iconName: "location_on"
                tint: Theme.theme.success
            }
            Text {
                text: "ID: " + card.itemId
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            font.pixelSize: Theme.type.body
            objectName: "itemDescription"
            visible: card.description.length > 0
            width: parent.width
            text: card.description
            textFormat: Text.PlainText
            color: Theme.theme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    IconButton {
        id: more
        objectName: "moreButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 12
        iconName: "more_vert"
        name: "Действия: " + card.title
        tip: "Действия"
        onClicked: (menuComponent.createObject(more) as ItemMenu).popup(more, 0, more.height)
        // Made when opened: a menu per card would be built for every card scrolled into view.
        Component {
            id: menuComponent
            ItemMenu {
                draft: card.draft
                onChosen: code => card.action(code)
            }
        }
    }
}
