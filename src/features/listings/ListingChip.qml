import QtQuick
import Quillo

// A pill with an icon and a label in one colour on a 10 % tint of it; the status chip
// adds a 30 % border.
Rectangle {
    id: chip
    property string text
    property string iconName
    property color tint: Theme.theme.onSurfaceVariant
    property bool bordered: false
    property int textSize: Theme.type.caption

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.1)
    border.width: chip.bordered ? 1 : 0
    border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.3)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            name: chip.iconName
            size: chip.textSize + 2
            color: chip.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.text
            textFormat: Text.PlainText
            color: chip.tint
            font.pixelSize: chip.textSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
