import QtQuick
import QtQuick.Layouts
import Quillo

// One count of the statistics: icon, label and the number in one colour on its tint.
Rectangle {
    id: tile
    property string label
    property string iconName
    property color tint
    property var value: 0

    implicitHeight: Math.max(96, column.implicitHeight + 16)
    radius: 12
    color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.1)
    border.color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.3)
    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            name: tile.iconName
            size: 28
            color: tile.tint
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            font.pixelSize: Theme.type.body
            text: tile.label
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "tileValue"
            text: String(tile.value)
            font.pixelSize: Theme.type.headline
            font.weight: Font.Bold
            color: tile.tint
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
