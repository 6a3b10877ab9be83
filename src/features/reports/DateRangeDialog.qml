import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// A range of days picked on a month grid, Monday first, in Russian. The first click sets
// the first day, the second the last one (in either order); "Сохранить" confirms it.
Dialog {
    id: dialog
    objectName: "dateRangeDialog"
    property date firstSelectable: new Date(2020, 0, 1)
    property date lastSelectable: new Date()
    // The chosen days as yyyymmdd numbers; 0: none yet.
    property int startKey: 0
    property int endKey: 0
    property int shownMonth: new Date().getMonth()
    property int shownYear: new Date().getFullYear()
    readonly property var ru: Qt.locale("ru_RU")
    signal rangeChosen(date first, date last)

    function keyOf(d: date): int {
        return d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate()
    }
    function dateOf(key: int): date {
        return new Date(Math.floor(key / 10000), Math.floor(key / 100) % 100 - 1, key % 100)
    }
    function labelOf(key: int): string {
        return (key % 100) + "." + (Math.floor(key / 100) % 100)
    }
    // Opens on the month of the current range's end.
    function openWith(first: date, last: date) {
        dialog.startKey = dialog.keyOf(first)
        dialog.endKey = dialog.keyOf(last)
        dialog.shownMonth = last.getMonth()
        dialog.shownYear = last.getFullYear()
        dialog.open()
    }
    function choose(key: int) {
        if (dialog.startKey === 0 || dialog.endKey !== 0) {
            dialog.startKey = key
            dialog.endKey = 0
        } else if (key < dialog.startKey) {
            dialog.endKey = dialog.startKey
            dialog.startKey = key
        } else {
            dialog.endKey = key
        }
    }
    function step(months: int) {
        let m = dialog.shownYear * 12 + dialog.shownMonth + months
        const lowest = dialog.firstSelectable.getFullYear() * 12 + dialog.firstSelectable.getMonth()
        const highest = dialog.lastSelectable.getFullYear() * 12 + dialog.lastSelectable.getMonth()
        m = Math.max(lowest, Math.min(highest, m))
        dialog.shownYear = Math.floor(m / 12)
        dialog.shownMonth = m % 12
    }

    title: "Выбрать период"
    modal: true
    anchors.centerIn: Overlay.overlay
    // The dialog's one child is its content (an id inside an assigned contentItem would not be deferred).
    ColumnLayout {
        spacing: 8
        Label {
            objectName: "rangeText"
            text: dialog.startKey === 0 ? "Выберите первый день"
                  : dialog.endKey === 0 ? dialog.labelOf(dialog.startKey) + " - ..."
                  : dialog.labelOf(dialog.startKey) + " - " + dialog.labelOf(dialog.endKey)
            font.pixelSize: Theme.type.title
            font.weight: Font.Bold
        }
        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "previousMonth"
                iconName: "chevron_left"
                name: "Предыдущий месяц"
                onClicked: dialog.step(-1)
            }
            Label {
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: {
                    const name = dialog.ru.standaloneMonthName(dialog.shownMonth, Locale.LongFormat)
                    return name.charAt(0).toUpperCase() + name.slice(1) + " " + dialog.shownYear
                }
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "nextMonth"
                iconName: "chevron_right"
                name: "Следующий месяц"
                onClicked: dialog.step(1)
            }
        }
        DayOfWeekRow {
            locale: dialog.ru
            Layout.fillWidth: true
        }
        MonthGrid {
            id: grid
            objectName: "monthGrid"
            locale: dialog.ru
            month: dialog.shownMonth
            year: dialog.shownYear
            Layout.fillWidth: true
            implicitWidth: 320
            delegate: Rectangle {
                id: cell
                required property date date
                required property int day
                required property int month
                readonly property int key: dialog.keyOf(cell.date)
                readonly property bool inMonth: cell.month === grid.month
                readonly property bool selectable: cell.inMonth && cell.key >= dialog.keyOf(dialog.firstSelectable)
                                                   && cell.key <= dialog.keyOf(dialog.lastSelectable)
                readonly property bool edge: cell.key === dialog.startKey || cell.key === dialog.endKey
                readonly property bool between: dialog.endKey !== 0 && cell.key > dialog.startKey && cell.key < dialog.endKey
                objectName: "dayCell"
                implicitWidth: 40
                implicitHeight: 36
                radius: 18
                color: cell.inMonth && cell.edge ? Theme.theme.primaryText
                       : cell.inMonth && cell.between ? Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.15)
                       : "transparent"
                Text {
                    font.pixelSize: Theme.type.body
                    anchors.centerIn: parent
                    text: cell.inMonth ? String(cell.day) : ""
                    color: cell.edge ? Theme.theme.cardColor : cell.selectable ? Theme.theme.onSurface : Theme.theme.hint
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.selectable
                    onClicked: dialog.choose(cell.key)
                }
            }
        }
    }
    footer: DialogFooter {
        FlatButton {
            objectName: "cancelRangeButton"
            text: "Отмена"
            onClicked: dialog.close()
        }
        FlatButton {
            objectName: "saveRangeButton"
            text: "Сохранить"
            enabled: dialog.startKey !== 0
            onClicked: {
                const last = dialog.endKey !== 0 ? dialog.endKey : dialog.startKey
                dialog.rangeChosen(dialog.dateOf(dialog.startKey), dialog.dateOf(last))
                dialog.close()
            }
        }
    }
}
