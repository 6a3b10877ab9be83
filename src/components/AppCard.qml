import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material

// A card of the theme: rounded, raised, in the theme's card colour.
Pane {
    id: card
    property bool clickable: false
    signal clicked()

    padding: 16
    Material.elevation: Theme.theme.cardElevation
    Material.background: Theme.theme.cardColor
    background: Rectangle {
        color: Theme.theme.cardColor
        radius: Theme.theme.cardRadius
        border.width: Theme.theme.dark ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.theme.dark ? "white" : "black"
            opacity: card.clickable && hover.hovered ? 0.04 : 0
        }
    }
    HoverHandler { id: hover; enabled: card.clickable }
    TapHandler {
        enabled: card.clickable
        onTapped: card.clicked()
    }
}
