pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The statistics of one listing for the chosen period.
Page {
    id: page
    objectName: "ItemStatsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: stats.title
    property var args: ({})
    readonly property alias state: stats

    ItemStatsScreenState { id: stats }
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
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: Theme.theme.titleBarForeground
            name: "Обновить"
            onClicked: stats.reload()
        }
    }

    BusyIndicator {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: stats.body === ScreenState.Loading
        running: visible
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
        hint: "Добавьте аккаунт Авито, чтобы видеть статистику объявлений"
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
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Статистика объявления"
                    font.pixelSize: Theme.type.titleLarge
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                }
                Rectangle {
                    implicitWidth: periodRow.implicitWidth + 16
                    implicitHeight: periodRow.implicitHeight + 8
                    radius: 8
                    color: "transparent"
                    border.color: Theme.theme.outline
                    RowLayout {
                        id: periodRow
                        anchors.centerIn: parent
                        Label { text: "Период: " }
                        ChoiceBox {
                            font.pixelSize: Theme.type.subtitle
                            objectName: "periodField"
                            model: stats.periodTitles
                            currentIndex: stats.periodIndex
                            implicitWidth: 180
                            onActivated: index => stats.choosePeriod(index)
                        }
                    }
                }
            }

            AppCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    ColumnLayout {
                        Layout.fillWidth: true
                        RowLayout {
                            AppIcon { name: "inventory_2"; color: Theme.theme.primaryText }
                            Label { text: "Информация об объявлении"; font.weight: Font.Bold }
                        }
                        Label {
                            objectName: "infoTitle"
                            text: stats.header["title"]
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.type.subtitle
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        RowLayout {
                            Label {
                                objectName: "infoPrice"
                                text: stats.header["priceText"]
                                font.pixelSize: Theme.type.titleLarge
                                font.weight: Font.Bold
                                color: Theme.theme.primaryText
                            }
                            ListingChip {
                                objectName: "statusChip"
                                text: stats.header["statusLabel"]
                                iconName: stats.header["statusIcon"]
                                tint: Theme.tint(stats.header["statusColour"], Theme.value)
                                bordered: true
                                textSize: Theme.type.body
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignRight | Qt.AlignTop
                        ListingChip {
                            Layout.alignment: Qt.AlignRight
                            text: stats.header["categoryText"]
                            iconName: "category"
                            tint: Theme.theme.info
                            textSize: Theme.type.body
                        }
                        ListingChip {
                            Layout.alignment: Qt.AlignRight
                            text: stats.header["locationText"]
                            iconName: "location_on"
                            tint: Theme.theme.success
                            textSize: Theme.type.body
                        }
                    }
                }
            }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    RowLayout {
                        AppIcon { name: "bar_chart"; color: Theme.theme.primaryText }
                        Label { text: "Просмотры и контакты по дням"; font.weight: Font.Bold }
                    }
                    DailyChart {
                        objectName: "dailyChart"
                        Layout.fillWidth: true
                        days: stats.days
                        maximum: stats.dayMaximum
                    }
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
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "analytics"; color: Theme.theme.primaryText }
                                Label { text: "Основная статистика"; font.weight: Font.Bold }
                            }
                            GridLayout {
                                columns: 2
                                Layout.fillWidth: true
                                StatTile { objectName: "viewsTile"; Layout.fillWidth: true; label: "Просмотры"; iconName: "visibility"; tint: Theme.theme.info; value: stats.stats["views"] }
                                StatTile { objectName: "contactsTile"; Layout.fillWidth: true; label: "Контакты"; iconName: "phone"; tint: Theme.theme.success; value: stats.stats["contacts"] }
                                StatTile { objectName: "favoritesTile"; Layout.fillWidth: true; label: "В избранное"; iconName: "favorite"; tint: Theme.theme.error; value: stats.stats["favorites"] }
                                StatTile { objectName: "callsTile"; Layout.fillWidth: true; label: "Звонки"; iconName: "phone_in_talk"; tint: Theme.theme.warning; value: stats.stats["callsUnavailable"] ? "недоступно" : stats.stats["calls"] }
                            }
                        }
                    }
                    AppCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "trending_up"; color: Theme.theme.primaryText }
                                Label { text: "Просмотры и контакты"; font.weight: Font.Bold }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: conv.implicitHeight + 24
                                radius: 12
                                gradient: Gradient {
                                    GradientStop { position: 0; color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.1) }
                                    GradientStop { position: 1; color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.03) }
                                }
                                ColumnLayout {
                                    id: conv
                                    anchors.centerIn: parent
                                    Label { text: "Конверсия"; Layout.alignment: Qt.AlignHCenter }
                                    Label {
                                        objectName: "conversion"
                                        text: stats.stats["conversion"]
                                        font.pixelSize: Theme.type.display
                                        font.weight: Font.Bold
                                        color: Theme.theme.primaryText
                                        Layout.alignment: Qt.AlignHCenter
                                    }
                                    Label {
                                        objectName: "conversionLine"
                                        text: stats.stats["contacts"] + " контактов из " + stats.stats["views"] + " просмотров"
                                        Layout.alignment: Qt.AlignHCenter
                                    }
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    AppCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "speed"; color: Theme.theme.primaryText }
                                Label { text: "Эффективность"; font.weight: Font.Bold }
                            }
                            Rectangle {
                                id: ratingBox
                                readonly property color tint: Theme.tint(stats.stats["ratingColour"], Theme.value)
                                Layout.fillWidth: true
                                implicitHeight: ratingColumn.implicitHeight + 24
                                radius: 12
                                color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                                border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
                                ColumnLayout {
                                    id: ratingColumn
                                    anchors.centerIn: parent
                                    Label { text: "Оценка"; Layout.alignment: Qt.AlignHCenter }
                                    Label {
                                        objectName: "rating"
                                        text: stats.stats["rating"]
                                        font.pixelSize: Theme.type.headline
                                        font.weight: Font.Bold
                                        color: ratingBox.tint
                                        Layout.alignment: Qt.AlignHCenter
                                    }
                                    Label { text: "Рекомендация"; Layout.alignment: Qt.AlignHCenter }
                                    Label {
                                        objectName: "advice"
                                        text: stats.stats["advice"]
                                        Layout.alignment: Qt.AlignHCenter
                                    }
                                }
                            }
                        }
                    }
                    AppCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "lightbulb"; color: Theme.theme.primaryText }
                                Label { text: "Рекомендации"; font.weight: Font.Bold }
                            }
                            Repeater {
                                model: stats.recommendations
                                delegate: Rectangle {
                                    id: rec
                                    required property var modelData
                                    readonly property color tint: Theme.tint(modelData.colour, Theme.value)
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
                                                text: rec.modelData.description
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
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
