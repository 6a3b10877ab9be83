import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material

// The input field of the theme: filled, outlined, rounded; the border thickens on focus.
TextField {
    id: field
    property string label

    placeholderText: label
    color: Theme.theme.onSurface
    placeholderTextColor: Theme.theme.onSurfaceVariant
    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    selectByMouse: true
    background: Rectangle {
        implicitHeight: 48
        radius: Theme.theme.inputRadius
        color: Theme.theme.inputFill
        border.color: field.activeFocus ? Theme.theme.inputFocusBorder : Theme.theme.inputBorder
        border.width: field.activeFocus ? Theme.theme.inputFocusBorderWidth : Theme.theme.inputBorderWidth
    }
}
