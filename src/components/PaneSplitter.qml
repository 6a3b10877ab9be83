import QtQuick
import Quillo

// The edge between a list pane and what is beside it: dragged, it widens or narrows the pane
// (within minimum and maximum); a double click gives back the default width. The screen shows
// `dragged` while the drag lasts and keeps the width told by `released`.
Item {
    id: splitter
    objectName: "paneSplitter"
    required property Item pane
    property int minimum: 0
    property int maximum: 10000
    // The pane's width while dragging; -1 otherwise.
    property real dragged: -1
    signal released(int width)
    signal reset()

    x: splitter.pane.x + splitter.pane.width - width / 2
    y: splitter.pane.y
    width: 10
    height: splitter.pane.height
    z: 10

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: area.containsMouse || area.pressed ? 3 : 0
        height: parent.height
        color: Theme.theme.outline
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SplitHCursor
        property real startX: 0
        property real startWidth: 0
        onPressed: mouse => {
            startX = mapToItem(null, mouse.x, 0).x
            startWidth = splitter.pane.width
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const wanted = startWidth + mapToItem(null, mouse.x, 0).x - startX
            splitter.dragged = Math.max(splitter.minimum, Math.min(splitter.maximum, wanted))
        }
        onReleased: {
            if (splitter.dragged >= 0)
                splitter.released(Math.round(splitter.dragged))
            splitter.dragged = -1
        }
        onCanceled: splitter.dragged = -1
        onDoubleClicked: splitter.reset()
    }
}
