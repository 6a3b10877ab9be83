import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The input field of the theme: filled, outlined, rounded; the border thickens on focus.
// With a label, the label sits in the field while it is empty and unfocused, and rises to
// the top edge once the field is focused or holds text, so the field stays named.
TextField {
    id: field
    property string label
    readonly property bool labelRaised: activeFocus || text.length > 0 || preeditText.length > 0

    color: Theme.theme.onSurface
    placeholderTextColor: Theme.theme.onSurfaceVariant
    leftPadding: 14
    rightPadding: 14
    // The raised label's line above the typed text, as tall as the label's font makes it.
    topPadding: label.length > 0 ? 7 + Math.ceil(labelMetrics.height) : 12
    bottomPadding: label.length > 0 ? 8 : 12
    font.pixelSize: Theme.type.bodyLarge
    selectByMouse: true
    // Named for a screen reader by its label, else by its hint without the trailing dots
    // ("Поиск по чатам"); a field may name itself.
    FontMetrics {
        id: labelMetrics
        font.pixelSize: Theme.type.caption
    }
    Accessible.name: field.label.length > 0 ? field.label : field.placeholderText.replace(/(\.\.\.|…)$/, "")
    background: Rectangle {
        implicitHeight: field.label.length > 0 ? 56 : 48
        radius: Theme.theme.inputRadius
        color: Theme.theme.inputFill
        border.color: field.activeFocus ? Theme.theme.inputFocusBorder : Theme.theme.inputBorder
        border.width: field.activeFocus ? Theme.theme.inputFocusBorderWidth : Theme.theme.inputBorderWidth

        Text {
            objectName: "fieldLabel"
            visible: field.label.length > 0
            text: field.label
            x: field.leftPadding
            y: field.labelRaised ? 7 : (parent.height - height) / 2
            width: parent.width - field.leftPadding - field.rightPadding
            elide: Text.ElideRight
            font.pixelSize: field.labelRaised ? Theme.type.caption : Theme.type.bodyLarge
            color: field.activeFocus ? Theme.theme.inputFocusBorder : Theme.theme.onSurfaceVariant
            Behavior on y {
                NumberAnimation {
                    duration: 120
                }
            }
        }
    }
}
