pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The amount spent per day (or per week for a year) as bars, oldest on the left.
Item {
    id: chart
    property var bars: []

    implicitHeight: 180
    readonly property real slot: bars.length > 0 ? width / bars.length : width

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: axis.top
        anchors.bottomMargin: 4
        Repeater {
            model: chart.bars
            delegate: Item {
                id: slotItem
                required property var modelData
                width: chart.slot
                height: row.height
                Rectangle {
                    objectName: "spendingBar"
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.max(2, slotItem.width * 0.7)
                    height: parent.height * slotItem.modelData.height
                    radius: 2
                    color: Theme.theme.error
                    opacity: tip.hovered ? 0.75 : 1
                }
                // The whole column answers the pointer, however low its bar.
                ToolTip.visible: tip.hovered
                ToolTip.text: slotItem.modelData.label + ": " + slotItem.modelData.valueText
                ToolTip.delay: 0
                HoverHandler { id: tip }
            }
        }
    }
    RowLayout {
        id: axis
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Text {
            text: chart.bars.length > 0 ? chart.bars[0].label : ""
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.overline
        }
        Item { Layout.fillWidth: true }
        Text {
            text: chart.bars.length > 0 ? chart.bars[chart.bars.length - 1].label : ""
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.overline
        }
    }
}
