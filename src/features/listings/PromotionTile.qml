import QtQuick
import QtQuick.Layouts
import Quillo

// One offer: name (with a mark when selected), description, price and duration.
Rectangle {
    id: tile
    property var offer: ({})
    property bool selected: false
    signal clicked()

    objectName: "promotionTile"
    implicitHeight: tileColumn.implicitHeight + 24
    radius: 12
    color: Theme.theme.cardColor
    border.width: tile.selected ? 2 : 1
    border.color: tile.selected ? Theme.theme.primaryText : Theme.theme.outline
    TapHandler { onTapped: tile.clicked() }

    ColumnLayout {
        id: tileColumn
        anchors.fill: parent
        anchors.margins: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                font.pixelSize: Theme.type.body
                objectName: "tileName"
                text: tile.offer.name
                font.weight: Font.Bold
                color: Theme.theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppIcon {
                objectName: "selectedMark"
                visible: tile.selected
                name: "check_circle"
                color: Theme.theme.primaryText
            }
        }
        Text {
            font.pixelSize: Theme.type.body
            text: tile.offer.description
            color: Theme.theme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 12
            AppIcon { name: "monetization_on"; size: 16; color: Theme.theme.success }
            Text { text: "Цена: "; font.pixelSize: Theme.type.caption; color: Theme.theme.onSurfaceVariant }
            Text { text: tile.offer.priceText; font.pixelSize: Theme.type.caption; font.weight: Font.Bold; color: Theme.theme.success }
            AppIcon { name: "schedule"; size: 16; color: Theme.theme.info }
            Text { text: "Длительность: "; font.pixelSize: Theme.type.caption; color: Theme.theme.onSurfaceVariant }
            Text { text: tile.offer.durationText.length > 0 ? tile.offer.durationText : "—"; font.pixelSize: Theme.type.caption; font.weight: Font.Bold; color: Theme.theme.info }
        }
    }
}
