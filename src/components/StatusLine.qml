import QtQuick
import QtQuick.Controls
import Quillo

// An icon followed by a short coloured text.
Row {
    id: line
    property string iconName
    property alias text: label.text
    property color color
    spacing: 4
    AppIcon {
        name: line.iconName
        size: 16
        color: line.color
        anchors.verticalCenter: parent.verticalCenter
    }
    Label {
        id: label
        color: line.color
        font.pixelSize: Theme.type.label
        anchors.verticalCenter: parent.verticalCenter
    }
}
