pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// The wallet of the chosen account: balance, the period's operations, advice and spending.
Page {
    id: page
    objectName: "AnalyticsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Аналитика"
    property var args: ({})
    readonly property alias state: analytics
    // Untyped views of the state's maps, read by key below.
    readonly property var figures: analytics.statistics
    readonly property var wallet: analytics.balance

    AnalyticsScreenState {
        id: analytics
    }
    Component.onCompleted: analytics.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: TitleBar {
        title: "Аналитика"
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        AccountSelector {}
        IconButton {
            objectName: "exportButton"
            visible: analytics.body === ScreenState.List && analytics.operations.length > 0
            iconName: "file_download"
            iconColor: Theme.theme.titleBarForeground
            name: "Сохранить операции в CSV"
            onClicked: (csvDialog.createObject(page) as FileDialog).open()
        }
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: Theme.theme.titleBarForeground
            name: "Обновить"
            onClicked: analytics.reload()
        }
    }

    ColumnLayout {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: analytics.body === ScreenState.Loading
        spacing: 12
        BusyIndicator {
            running: parent.visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "progressLine"
            visible: analytics.progressText.length > 0
            text: analytics.progressText
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "waitingLine"
            visible: analytics.waitingText.length > 0
            text: analytics.waitingText
            font.pixelSize: Theme.type.caption
            color: Theme.theme.warning
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: analytics.body === ScreenState.Error
        title: "Ошибка загрузки аналитики"
        message: analytics.error
        onRetry: analytics.reload()
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: analytics.body === ScreenState.Empty
    }

    ScrollView {
        id: scroll
        objectName: "analyticsContent"
        anchors.fill: parent
        visible: analytics.body === ScreenState.List
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16

            Item { Layout.preferredHeight: 4 }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Аналитика и отчеты"
                    font.pixelSize: Theme.type.titleLarge
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                }
                Label { text: "Период: " }
                ChoiceBox {
                    font.pixelSize: Theme.type.subtitle
                    objectName: "periodField"
                    model: analytics.periodTitles
                    currentIndex: analytics.periodIndex
                    implicitWidth: 150
                    onActivated: index => analytics.choosePeriod(index)
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    AppCard {
                        objectName: "summaryCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "analytics"; color: Theme.theme.primaryText }
                                Label { text: "Общая статистика"; font.weight: Font.Bold }
                            }
                            GridLayout {
                                columns: 2
                                Layout.fillWidth: true
                                StatTile { objectName: "operationsTile"; Layout.fillWidth: true; label: "Операций"; iconName: "receipt_long"; tint: Theme.theme.info; value: page.figures["totalOperationsText"] }
                                StatTile { objectName: "spentTile"; Layout.fillWidth: true; label: "Потрачено"; iconName: "shopping_cart"; tint: Theme.theme.error; value: page.figures["totalAmountTotalText"] }
                                StatTile { objectName: "realBalanceTile"; Layout.fillWidth: true; label: "Реальный баланс"; iconName: "account_balance"; tint: Theme.theme.success; value: page.wallet["realText"] }
                                StatTile { objectName: "bonusBalanceTile"; Layout.fillWidth: true; label: "Бонусный баланс"; iconName: "card_giftcard"; tint: Theme.theme.warning; value: page.wallet["bonusText"] }
                            }
                        }
                    }
                    AppCard {
                        objectName: "operationsCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            spacing: 8
                            RowLayout {
                                AppIcon { name: "list_alt"; color: Theme.theme.primaryText }
                                Label { text: "Операции за период"; font.weight: Font.Bold }
                            }
                            ColumnLayout {
                                objectName: "noOperations"
                                visible: analytics.operations.length === 0
                                Layout.alignment: Qt.AlignHCenter
                                AppIcon {
                                    name: "inbox"
                                    size: 48
                                    color: Theme.theme.hint
                                    Layout.alignment: Qt.AlignHCenter
                                }
                                Label {
                                    text: "Нет операций за выбранный период"
                                    color: Theme.theme.onSurfaceVariant
                                    Layout.alignment: Qt.AlignHCenter
                                }
                            }
                            ListView {
                                objectName: "operationsList"
                                visible: analytics.operations.length > 0
                                Layout.fillWidth: true
                                // The first ten rows whole: a row cut at a fixed height had its
                                // date lie under "Показать все операции".
                                Layout.preferredHeight: contentHeight
                                interactive: false
                                spacing: 10
                                model: analytics.shownOperations
                                delegate: OperationRow {
                                    id: shownRow
                                    required property var modelData
                                    objectName: "operationRow"
                                    width: ListView.view.width
                                    operation: shownRow.modelData
                                }
                            }
                            AppButton {
                                objectName: "allOperationsButton"
                                visible: analytics.hasMoreOperations
                                text: "Показать все операции"
                                Layout.alignment: Qt.AlignHCenter
                                onClicked: allOperations.open()
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    WalletCard {
                        objectName: "walletCard"
                        Layout.fillWidth: true
                        totalText: page.wallet["totalText"]
                        realText: page.wallet["realText"]
                        bonusText: page.wallet["bonusText"]
                    }
                    AppCard {
                        objectName: "recommendationsCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "lightbulb"; color: Theme.theme.primaryText }
                                Label { text: "Рекомендации"; font.weight: Font.Bold }
                            }
                            Repeater {
                                model: analytics.recommendations
                                delegate: Rectangle {
                                    id: rec
                                    required property var modelData
                                    readonly property color tint: Theme.tint(rec.modelData.colour, Theme.value)
                                    objectName: "recommendation"
                                    Layout.fillWidth: true
                                    implicitHeight: recRow.implicitHeight + 16
                                    radius: 8
                                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                                    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
                                    RowLayout {
                                        id: recRow
                                        anchors.fill: parent
                                        anchors.margins: 8
                                        AppIcon { name: rec.modelData.icon; color: rec.tint }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            Label { text: rec.modelData.title; font.weight: Font.Bold }
                                            Label {
                                                text: rec.modelData.text
                                                color: Theme.theme.onSurfaceVariant
                                                wrapMode: Text.Wrap
                                                Layout.fillWidth: true
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    AppCard {
                        objectName: "spendingCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "bar_chart"; color: Theme.theme.primaryText }
                                Label {
                                    text: analytics.period === "year" ? "Расходы по неделям" : "Расходы по дням"
                                    font.weight: Font.Bold
                                }
                            }
                            SpendingChart {
                                objectName: "spendingChart"
                                Layout.fillWidth: true
                                bars: analytics.spendingBars
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    Dialog {
        id: allOperations
        objectName: "allOperationsDialog"
        title: "Все операции"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 640)
        height: Math.min(page.height - 48, 600)
        // Its one child fills the content area (an id inside an assigned contentItem would not be deferred).
        ListView {
            objectName: "allOperationsList"
            anchors.fill: parent
            clip: true
            spacing: 10
            model: allOperations.visible ? analytics.operations : []
            delegate: OperationRow {
                id: anyRow
                required property var modelData
                objectName: "operationRow"
                width: ListView.view.width
                operation: anyRow.modelData
            }
        }
        footer: DialogFooter {
            FlatButton {
                objectName: "closeButton"
                text: "Закрыть"
                onClicked: allOperations.close()
            }
        }
    }

    Component {
        id: csvDialog
        AppFileDialog {
            id: dialog
            title: "Сохранить операции"
            fileMode: FileDialog.SaveFile
            defaultSuffix: "csv"
            nameFilters: ["CSV (*.csv)"]
            onAccepted: analytics.exportCsv(dialog.selectedFile)
        }
    }
}
