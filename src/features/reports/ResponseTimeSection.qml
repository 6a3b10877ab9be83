pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// How fast the seller answers in the chosen period, per day, and who still waits for an
// answer, from the conversations stored on this computer.
ColumnLayout {
    id: section
    required property StatisticsScreenState report
    spacing: 16
    Layout.fillWidth: true

    component Cell: Label {
        property bool heading: false
        font.weight: heading ? Font.DemiBold : Font.Normal
        color: heading ? Theme.theme.onSurfaceVariant : Theme.theme.onSurface
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 90
    }

    Label { text: "Время ответа"; font.pixelSize: Theme.type.title; font.weight: Font.Bold }
    AppCard {
        objectName: "responseCard"
        Layout.fillWidth: true
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                text: "По перепискам, сохранённым на этом компьютере: от сообщения покупателя до первого ответа"
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            BusyIndicator {
                visible: section.report.responseLoading
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "responseNote"
                visible: !section.report.responseLoading && section.report.responseNote.length > 0
                text: section.report.responseNote
                color: Theme.theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "responseSummary"
                visible: !section.report.responseLoading && text.length > 0
                text: section.report.responseSummary
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                visible: !section.report.responseLoading && section.report.responseDays.length > 0
                Layout.fillWidth: true
                Cell { text: "День"; heading: true; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
                Cell { text: "Обращений"; heading: true }
                Cell { text: "Медиана"; heading: true }
                Cell { text: "За 15 мин"; heading: true }
                Cell { text: "За час"; heading: true }
            }
            Repeater {
                model: section.report.responseLoading ? [] : section.report.responseDays
                delegate: RowLayout {
                    id: day
                    required property var modelData
                    objectName: "responseDayRow"
                    Layout.fillWidth: true
                    Cell { text: day.modelData.date; horizontalAlignment: Text.AlignLeft; Layout.fillWidth: true }
                    Cell { text: day.modelData.waits }
                    Cell { text: day.modelData.median }
                    Cell { text: day.modelData.within15 }
                    Cell { text: day.modelData.within60 }
                }
            }
        }
    }

    Label {
        visible: section.report.openWaits.length > 0
        text: "Дольше всего ждут ответа"
        font.pixelSize: Theme.type.title
        font.weight: Font.Bold
    }
    AppCard {
        objectName: "openWaitsCard"
        visible: section.report.openWaits.length > 0
        Layout.fillWidth: true
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Repeater {
                model: section.report.openWaits
                delegate: RowLayout {
                    id: wait
                    required property var modelData
                    objectName: "openWaitRow"
                    Layout.fillWidth: true
                    spacing: 12
                    AppIcon { name: "hourglass_bottom"; color: Theme.theme.warning }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            text: wait.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: "с " + wait.modelData.since
                            font.pixelSize: Theme.type.caption
                            color: Theme.theme.onSurfaceVariant
                        }
                    }
                    Label {
                        text: wait.modelData.waiting
                        font.weight: Font.DemiBold
                        color: Theme.theme.warning
                    }
                }
            }
        }
    }
}
