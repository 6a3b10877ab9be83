pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The period's daily views and contacts as pairs of bars, with the first and last day.
Item {
    id: chart
    property var days: []
    property int maximum: 0

    implicitHeight: 200
    readonly property real slot: days.length > 0 ? width / days.length : width

    Row {
        id: bars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: axis.top
        anchors.bottomMargin: 4
        Repeater {
            model: chart.days
            delegate: Item {
                id: day
                required property var modelData
                width: chart.slot
                height: bars.height
                Rectangle {
                    objectName: "viewsBar"
                    anchors.bottom: parent.bottom
                    x: 0
                    width: Math.max(1, day.width * 0.45)
                    height: chart.maximum > 0 ? parent.height * day.modelData.views / chart.maximum : 0
                    color: Theme.theme.info
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    x: day.width * 0.45
                    width: Math.max(1, day.width * 0.45)
                    height: chart.maximum > 0 ? parent.height * day.modelData.contacts / chart.maximum : 0
                    color: Theme.theme.success
                }
                // The day's values under the pointer.
                Rectangle {
                    anchors.fill: parent
                    visible: dayHover.hovered
                    color: Qt.rgba(Theme.theme.onSurface.r, Theme.theme.onSurface.g, Theme.theme.onSurface.b, 0.06)
                }
                HoverHandler { id: dayHover }
                ToolTip.visible: dayHover.hovered
                ToolTip.delay: 0
                ToolTip.text: day.modelData.date + ": "
                              + Formats.countText(day.modelData.views, "просмотр", "просмотра", "просмотров") + ", "
                              + Formats.countText(day.modelData.contacts, "контакт", "контакта", "контактов")
            }
        }
    }
    RowLayout {
        id: axis
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Text {
            text: chart.days.length > 0 ? chart.days[0].date : ""
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.overline
        }
        Item { Layout.fillWidth: true }
        Row {
            spacing: 12
            Rectangle { width: 10; height: 10; color: Theme.theme.info; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Просмотры"; font.pixelSize: Theme.type.overline; color: Theme.theme.onSurfaceVariant }
            Rectangle { width: 10; height: 10; color: Theme.theme.success; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Контакты"; font.pixelSize: Theme.type.overline; color: Theme.theme.onSurfaceVariant }
        }
        Item { Layout.fillWidth: true }
        Text {
            text: chart.days.length > 0 ? chart.days[chart.days.length - 1].date : ""
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.overline
        }
    }
}
