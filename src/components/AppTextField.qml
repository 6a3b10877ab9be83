import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material

// The input field of the theme: filled, outlined, rounded; the border thickens on focus.
TextField {
    id: field
    property string label

    placeholderText: label
    color: themeProvider.theme.onSurface
    placeholderTextColor: themeProvider.theme.onSurfaceVariant
    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    selectByMouse: true
    background: Rectangle {
        implicitHeight: 48
        radius: themeProvider.theme.inputRadius
        color: themeProvider.theme.inputFill
        border.color: field.activeFocus ? themeProvider.theme.inputFocusBorder : themeProvider.theme.inputBorder
        border.width: field.activeFocus ? themeProvider.theme.inputFocusBorderWidth : themeProvider.theme.inputBorderWidth
    }
}
