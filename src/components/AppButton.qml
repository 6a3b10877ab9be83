import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillo

// The raised button of the theme: rounded, with Material's elevation shadow.
Button {
    id: control
    property string iconName
    property color fill: Theme.theme.buttonBackground
    property color ink: Theme.theme.buttonForeground
    property bool busy: false

    // Taller than designed only when a larger text needs it.
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 20
    rightPadding: 20
    Material.elevation: Theme.theme.buttonElevation
    contentItem: Row {
        spacing: 8
        BusyIndicator {
            visible: control.busy
            running: control.busy
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Material.accent: control.ink
        }
        AppIcon {
            visible: !control.busy && control.iconName.length > 0
            name: control.iconName
            size: 18
            color: control.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: control.text
            color: control.ink
            font.pixelSize: Theme.type.body
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Item {
        implicitWidth: 64
        implicitHeight: 44
        Rectangle {
            anchors.fill: parent
            radius: Theme.theme.buttonRadius
            color: control.enabled ? control.fill : Qt.rgba(control.fill.r, control.fill.g, control.fill.b, 0.45)
            // The shadow Material draws under its own raised buttons, following this radius.
            layer.enabled: control.enabled && control.Material.elevation > 0
            layer.effect: ElevationEffect {
                elevation: Theme.theme.buttonElevation
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: control.ink
                opacity: control.down ? 0.18 : control.hovered ? 0.08 : 0
            }
        }
        FocusRing {
            shown: control.visualFocus
            radius: Theme.theme.buttonRadius + 3
        }
    }
}
