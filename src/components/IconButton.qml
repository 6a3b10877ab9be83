import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// A round icon button. It has no text of its own, so it must be given the name a screen
// reader says for it ("Удалить аккаунт Мария Иванова", "Действия: Диван угловой"): the name
// says what it acts on where the same button repeats. The tooltip is the name unless given.
ToolButton {
    id: control
    required property string name
    property string iconName
    property color iconColor: Material.foreground
    property real iconSize: 24
    property string tip: name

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
    Accessible.name: control.name
}
