import QtQuick
import QtQuick.Controls
import Quillo

// An icon followed by a short coloured text.
Row {
    property string iconName
    property alias text: label.text
    property color color
    spacing: 4
    AppIcon { name: parent.iconName; size: 16; color: parent.color; anchors.verticalCenter: parent.verticalCenter }
    Label { id: label; color: parent.color; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
}
