import QtQuick
import QtQuick.Controls
import Quillo

// A box that chooses from a list and is never typed into. Its text is drawn as a label rather
// than as the style's inactive text field, so a screen reader finds one named control (the box
// says its choice) and not also a text entry without a name.
ComboBox {
    id: control
    contentItem: Label {
        topPadding: 6
        bottomPadding: 6
        leftPadding: control.mirrored ? 0 : 12
        rightPadding: control.mirrored ? 12 : 0
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.theme.onSurface : Theme.theme.onSurfaceVariant
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
