pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// The chat statistics of one account for a chosen period.
Page {
    id: page
    // An untyped view of the state's map, read by key below.
    readonly property var countMap: stats.counts
    objectName: "StatisticsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: stats.title
    property var args: ({})
    readonly property alias state: stats

    StatisticsScreenState { id: stats }
    Component.onCompleted: stats.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: TitleBar {
        title: stats.title
        titleSize: Theme.type.title
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        IconButton {
            objectName: "exportButton"
            visible: stats.body === ScreenState.List
            iconName: "file_download"
            iconColor: Theme.theme.titleBarForeground
            name: "Сохранить статистику в CSV"
            onClicked: (csvDialog.createObject(page) as FileDialog).open()
        }
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: Theme.theme.titleBarForeground
            name: "Обновить"
            onClicked: stats.reload()
        }
    }

    ColumnLayout {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: stats.body === ScreenState.Loading
        spacing: 12
        BusyIndicator {
            running: parent.visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Загружаем все чаты для статистики..."
            font.pixelSize: Theme.type.subtitle
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Это может занять некоторое время"
            font.pixelSize: Theme.type.caption
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "waitingLine"
            visible: stats.waitingText.length > 0
            text: stats.waitingText
            font.pixelSize: Theme.type.caption
            color: Theme.theme.warning
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: stats.body === ScreenState.Error
        title: "Ошибка загрузки статистики"
        message: stats.error
        onRetry: stats.reload()
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: stats.body === ScreenState.Empty
    }

    ScrollView {
        id: scroll
        objectName: "statsContent"
        anchors.fill: parent
        visible: stats.body === ScreenState.List
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16

            Item { Layout.preferredHeight: 4 }
            AppCard {
                objectName: "periodCard"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 10
                    Label { text: "Период анализа"; font.pixelSize: Theme.type.subtitle; font.weight: Font.Bold }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: stats.presets
                            delegate: FilterChip {
                                id: periodChip
                                required property string modelData
                                objectName: "periodChip"
                                label: periodChip.modelData
                                onBar: false
                                selected: periodChip.modelData === stats.selectedPeriod
                                onTapped: stats.selectPeriod(periodChip.modelData)
                            }
                        }
                        IconButton {
                            objectName: "rangeButton"
                            iconName: "calendar_today"
                            name: "Выбрать период"
                            onClicked: rangeDialog.openWith(stats.startDate, stats.endDate)
                        }
                    }
                    Label {
                        objectName: "periodLine"
                        text: stats.periodLine
                    }
                    Label {
                        text: "Статистика основана на последних 1000 чатах (10 страниц) для быстрой загрузки"
                        font.pixelSize: Theme.type.caption
                        color: Theme.theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            Label { text: "Общая статистика"; font.pixelSize: Theme.type.title; font.weight: Font.Bold }
            GridLayout {
                columns: 2
                columnSpacing: 12
                rowSpacing: 12
                Layout.fillWidth: true
                CountCard { objectName: "totalCard"; Layout.fillWidth: true; iconName: "chat"; tint: Theme.theme.info; value: page.countMap["totalChats"]; caption: "Всего чатов" }
                CountCard { objectName: "unreadCard"; Layout.fillWidth: true; iconName: "mark_chat_unread"; tint: Theme.theme.warning; value: page.countMap["unreadChats"]; caption: "Непрочитанные" }
                CountCard { objectName: "periodCountCard"; Layout.fillWidth: true; iconName: "date_range"; tint: Theme.theme.success; value: page.countMap["periodChats"]; caption: "За период" }
                CountCard { objectName: "todayCard"; Layout.fillWidth: true; iconName: "today"; tint: Theme.theme.violet; value: page.countMap["todayChats"]; caption: "Сегодня" }
            }

            Label {
                visible: stats.awaiting.length > 0
                text: "Ожидают ответа"
                font.pixelSize: Theme.type.title
                font.weight: Font.Bold
            }
            AppCard {
                objectName: "awaitingCard"
                visible: stats.awaiting.length > 0
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 4
                    Repeater {
                        model: stats.awaiting
                        delegate: ItemDelegate {
                            id: waiting
                            required property var modelData
                            required property int index
                            objectName: "awaitingRow"
                            Layout.fillWidth: true
                            focusPolicy: Qt.StrongFocus
                            Accessible.onPressAction: waiting.clicked()
                            Accessible.name: Formats.chatCardName(waiting.modelData.title, false, "", true, "",
                                                                  waiting.modelData.text, waiting.modelData.time, "")
                            onClicked: stats.openAwaiting(waiting.index)
                            contentItem: RowLayout {
                                spacing: 12
                                AppIcon { name: "reply"; color: Theme.theme.warning }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label {
                                        text: waiting.modelData.title
                                        textFormat: Text.PlainText
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    Label {
                                        text: waiting.modelData.text
                                        textFormat: Text.PlainText
                                        color: Theme.theme.onSurfaceVariant
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                }
                                Label {
                                    text: waiting.modelData.time
                                    font.pixelSize: Theme.type.caption
                                    color: Theme.theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            ResponseTimeSection { report: stats }

            Label { text: "Топ товаров"; font.pixelSize: Theme.type.title; font.weight: Font.Bold }
            AppCard {
                objectName: "topCard"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    Label {
                        visible: stats.topProducts.length === 0
                        text: "Нет данных о товарах"
                        color: Theme.theme.onSurfaceVariant
                    }
                    Repeater {
                        model: stats.topProducts
                        delegate: RowLayout {
                            id: product
                            required property var modelData
                            objectName: "topRow"
                            Layout.fillWidth: true
                            spacing: 12
                            Rectangle {
                                implicitWidth: implicitHeight
                                implicitHeight: Math.max(28, rank.implicitHeight + 2)
                                radius: height / 2
                                color: Theme.theme.primaryText
                                Text {
                                    id: rank
                                    font.pixelSize: Theme.type.body
                                    anchors.centerIn: parent
                                    text: String(product.modelData.rank)
                                    color: Theme.theme.cardColor
                                    font.weight: Font.Bold
                                }
                            }
                            Label {
                                text: product.modelData.label
                                textFormat: Text.PlainText
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Rectangle {
                                implicitWidth: badge.implicitWidth + 16
                                implicitHeight: Math.max(22, badge.implicitHeight + 4)
                                radius: height / 2
                                color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.15)
                                Text {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: String(product.modelData.count)
                                    font.pixelSize: Theme.type.caption
                                    color: Theme.theme.primaryText
                                }
                            }
                        }
                    }
                }
            }

            Label { text: "Активность"; font.pixelSize: Theme.type.title; font.weight: Font.Bold }
            AppCard {
                objectName: "activityCard"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 12
                    Label { text: "По дням недели"; font.weight: Font.DemiBold }
                    RowLayout {
                        Layout.fillWidth: true
                        Repeater {
                            model: stats.dailyBars
                            delegate: ActivityBar {
                                id: weekday
                                required property var modelData
                                objectName: "weekdayBar"
                                Layout.fillWidth: true
                                name: weekday.modelData.name
                                count: weekday.modelData.count
                                barHeight: weekday.modelData.height
                                fullHeight: 100
                                tint: Theme.theme.info
                            }
                        }
                    }
                    Label { text: "По часам"; font.weight: Font.DemiBold }
                    ScrollView {
                        Layout.fillWidth: true
                        implicitHeight: hours.implicitHeight + 16
                        ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                        Row {
                            id: hours
                            spacing: 6
                            Repeater {
                                model: stats.hourlyBars
                                delegate: ActivityBar {
                                    id: hour
                                    required property var modelData
                                    objectName: "hourBar"
                                    name: hour.modelData.name
                                    count: hour.modelData.count
                                    barHeight: hour.modelData.height
                                    fullHeight: 60
                                    tint: Theme.theme.success
                                    showZero: false
                                }
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    DateRangeDialog {
        id: rangeDialog
        firstSelectable: stats.firstSelectableDate()
        lastSelectable: new Date()
        onRangeChosen: (first, last) => stats.selectDateRange(first, last)
    }

    Component {
        id: csvDialog
        AppFileDialog {
            id: dialog
            title: "Сохранить статистику"
            fileMode: FileDialog.SaveFile
            defaultSuffix: "csv"
            nameFilters: ["CSV (*.csv)"]
            onAccepted: stats.exportCsv(dialog.selectedFile)
        }
    }
}
