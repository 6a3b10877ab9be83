import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillo

// A card of the theme: rounded, raised with Material's shadow, in the theme's card colour.
// A clickable card is reached with Tab and opened with Enter or Space as well.
Pane {
    id: card
    property bool clickable: false
    signal clicked()

    padding: 16
    focusPolicy: clickable ? Qt.StrongFocus : Qt.NoFocus
    Material.elevation: Theme.theme.cardElevation
    Material.background: Theme.theme.cardColor
    background: Item {
        Rectangle {
            anchors.fill: parent
            color: Theme.theme.cardColor
            radius: Theme.theme.cardRadius
            layer.enabled: card.Material.elevation > 0
            layer.effect: ElevationEffect {
                elevation: Theme.theme.cardElevation
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.theme.stateLayer
                opacity: card.clickable && hover.hovered ? 0.04 : 0
            }
        }
        FocusRing {
            shown: card.visualFocus
            radius: Theme.theme.cardRadius + 3
        }
    }
    HoverHandler {
        id: hover
        enabled: card.clickable
    }
    TapHandler {
        enabled: card.clickable
        onTapped: card.clicked()
    }
    Keys.onReturnPressed: if (card.clickable) card.clicked()
    Keys.onEnterPressed: if (card.clickable) card.clicked()
    Keys.onSpacePressed: if (card.clickable) card.clicked()
}
