import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// One bar of an activity chart on a grey track of the chart's full height, with its name
// and, when asked, its count below.
ColumnLayout {
    id: bar
    property string name
    property int count: 0
    property real barHeight: 0
    property real fullHeight: 100
    property color tint
    property bool showZero: true

    spacing: 2
    Rectangle {
        objectName: "barTrack"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 20
        implicitHeight: bar.fullHeight
        radius: 4
        color: Theme.theme.outline
        Rectangle {
            objectName: "barFill"
            anchors.bottom: parent.bottom
            width: parent.width
            height: bar.barHeight
            radius: 4
            color: bar.tint
        }
        HoverHandler { id: barHover }
        ToolTip.visible: barHover.hovered
        ToolTip.delay: 0
        ToolTip.text: bar.name + ": " + Formats.groupedNumber(bar.count)
    }
    Text {
        text: bar.name
        font.pixelSize: Theme.type.overline
        color: Theme.theme.onSurfaceVariant
        Layout.alignment: Qt.AlignHCenter
    }
    Text {
        objectName: "barCount"
        text: bar.showZero || bar.count > 0 ? String(bar.count) : ""
        font.pixelSize: Theme.type.overline
        font.weight: Font.Bold
        color: Theme.theme.onSurface
        Layout.alignment: Qt.AlignHCenter
    }
}
