pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillo

// The shops down the window's left side, each with its unread chats (the red badge) and the
// chats awaiting a reply (the one below it): one click
// switches shop. Screens that follow the current account switch with it; from the hub or a
// shop's chat list it opens that shop's chats.
Rectangle {
    id: rail
    objectName: "shopRail"
    signal chosen(string clientId)

    implicitWidth: 72
    color: Theme.theme.titleBarBackground

    ListView {
        id: shops
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: ShopBadges.shops
        delegate: AbstractButton {
            id: shop
            required property string name
            required property string avatar
            required property string clientId
            readonly property bool current: ShopBadges.shops !== null && shop.clientId === ShopBadges.shops.currentClientId
            readonly property int awaiting: ShopBadges.revision >= 0 ? ShopBadges.awaiting(shop.clientId) : 0
            readonly property int unread: ShopBadges.revision >= 0 ? ShopBadges.unread(shop.clientId) : 0
            readonly property string unreadText: shop.unread > 0
                                                 ? Formats.countText(shop.unread, "новый чат", "новых чата", "новых чатов") : ""
            readonly property string awaitingText: shop.awaiting > 0
                                                   ? Formats.countText(shop.awaiting, "чат ждёт ответа", "чата ждут ответа", "чатов ждут ответа") : ""
            objectName: "shopRailEntry"
            width: ListView.view.width
            height: 56
            hoverEnabled: true
            Accessible.name: shop.name
            ToolTip.visible: hovered
            ToolTip.delay: 300
            readonly property string countsText: shop.unreadText.length > 0 && shop.awaitingText.length > 0
                                                 ? shop.unreadText + ", " + shop.awaitingText
                                                 : shop.unreadText + shop.awaitingText
            ToolTip.text: shop.countsText.length > 0 ? shop.name + " — " + shop.countsText : shop.name
            onClicked: rail.chosen(shop.clientId)
            contentItem: Item {
                // The current shop is marked by a bar at the rail's edge.
                Rectangle {
                    visible: shop.current
                    width: 4
                    height: 32
                    radius: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.theme.titleBarForeground
                }
                RoundImage {
                    anchors.centerIn: parent
                    source: shop.avatar
                    size: 44
                    surroundColor: Theme.theme.titleBarBackground
                    opacity: shop.current || shop.hovered ? 1 : 0.75
                }
                Rectangle {
                    objectName: "shopRailBadge"
                    visible: shop.unread > 0
                    // At the picture's top right corner (the picture is 44 px, centred); no ids
                    // here: they would make the deferred content item immediate.
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.horizontalCenterOffset: 22 + 6 - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -22 - 4 + height / 2
                    height: Math.max(20, children[0].implicitHeight + 2)
                    width: Math.max(height, children[0].implicitWidth + 10)
                    radius: height / 2
                    color: Theme.theme.error
                    Text {
                        anchors.centerIn: parent
                        text: shop.unread > 99 ? "99+" : String(shop.unread)
                        color: Theme.theme.onError
                        font.pixelSize: Theme.type.overline
                        font.bold: true
                    }
                }
                // Awaiting a reply, at the bottom right corner.
                Rectangle {
                    objectName: "shopRailAwaiting"
                    visible: shop.awaiting > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.horizontalCenterOffset: 22 + 6 - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: 22 + 4 - height / 2
                    height: Math.max(18, children[0].implicitHeight + 2)
                    width: Math.max(height, children[0].implicitWidth + 8)
                    radius: height / 2
                    color: Theme.theme.warningContainer
                    Text {
                        anchors.centerIn: parent
                        text: shop.awaiting > 99 ? "99+" : String(shop.awaiting)
                        color: Theme.theme.onWarningContainer
                        font.pixelSize: Theme.type.overline
                        font.bold: true
                    }
                }
            }
            background: Item {}
        }
    }
}
