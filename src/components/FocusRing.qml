import QtQuick
import Quillo

// The keyboard focus mark: a ring around a control reached with Tab.
Rectangle {
    id: ring
    objectName: "focusRing"
    // Bound to the control's visualFocus: focus that came from the keyboard.
    property bool shown: false
    property real inset: -3

    anchors.fill: parent
    anchors.margins: inset
    radius: 8
    color: "transparent"
    border.width: 2
    border.color: Theme.theme.focusRing
    visible: ring.shown
}
