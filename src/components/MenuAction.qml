import QtQuick
import QtQuick.Controls
import Quillo

// An entry of an overflow menu: icon and text; takes no room while hidden, since the same
// action is then shown as a button beside the menu.
MenuItem {
    id: item
    font.pixelSize: Theme.type.subtitle
    property string iconName
    property color iconColor: Theme.theme.onSurface

    height: visible ? implicitHeight : 0
    font.capitalization: Font.MixedCase
    leftPadding: 16
    contentItem: Row {
        spacing: 14
        AppIcon {
            name: item.iconName
            size: 20
            color: item.iconColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: item.text
            color: Theme.theme.onSurface
            font: item.font
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
