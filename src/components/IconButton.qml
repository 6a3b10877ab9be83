import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// A round icon button with an optional tooltip.
ToolButton {
    id: control
    property string iconName
    property color iconColor: Material.foreground
    property real iconSize: 24
    property string tip

    implicitWidth: 44
    implicitHeight: 44
    contentItem: AppIcon {
        name: control.iconName
        size: control.iconSize
        color: control.enabled ? control.iconColor : Qt.rgba(control.iconColor.r, control.iconColor.g, control.iconColor.b, 0.38)
    }
    FocusRing {
        shown: control.visualFocus
        inset: 2
        radius: width / 2
    }
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 500
    Accessible.name: tip.length > 0 ? tip : iconName
}
