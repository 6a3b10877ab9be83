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
    Material.elevation: themeProvider.theme.cardElevation
    Material.background: themeProvider.theme.cardColor
    background: Rectangle {
        color: themeProvider.theme.cardColor
        radius: themeProvider.theme.cardRadius
        border.width: themeProvider.theme.dark ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: themeProvider.theme.dark ? "white" : "black"
            opacity: card.clickable && hover.hovered ? 0.04 : 0
        }
    }
    HoverHandler { id: hover; enabled: card.clickable }
    TapHandler {
        enabled: card.clickable
        onTapped: card.clicked()
    }
}
