import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// A text-only button (a dialog's "Отмена"): the label as written, not in capitals.
Button {
    id: control
    flat: true
    font.capitalization: Font.MixedCase
    font.pixelSize: Theme.type.body
    FocusRing {
        shown: control.visualFocus
        inset: 4
        radius: 6
    }
}
