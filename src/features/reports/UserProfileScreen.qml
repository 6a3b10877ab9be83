pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The user behind the chosen account: who it is, the wallet and the last week in figures.
Page {
    id: page
    // An untyped view of the state's map, read by key below.
    readonly property var info: profile.profile
    objectName: "UserProfileScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Профиль пользователя"
    property var args: ({})
    readonly property alias state: profile

    UserProfileScreenState {
        id: profile
    }
    Component.onCompleted: profile.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: TitleBar {
        title: "Профиль пользователя"
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        AccountSelector {}
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: Theme.theme.titleBarForeground
            name: "Обновить"
            onClicked: profile.reload()
        }
    }

    ColumnLayout {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: profile.body === ScreenState.Loading
        spacing: 12
        BusyIndicator {
            running: parent.visible
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "waitingLine"
            visible: profile.waitingText.length > 0
            text: profile.waitingText
            font.pixelSize: Theme.type.caption
            color: Theme.theme.warning
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: profile.body === ScreenState.Error
        title: "Ошибка загрузки данных"
        message: profile.error
        onRetry: profile.reload()
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: profile.body === ScreenState.Empty
    }

    ScrollView {
        id: scroll
        objectName: "profileContent"
        anchors.fill: parent
        visible: profile.body === ScreenState.List
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16

            Item { Layout.preferredHeight: 4 }
            Label { text: "Профиль пользователя"; font.pixelSize: Theme.type.titleLarge; font.weight: Font.Bold }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                AppCard {
                    objectName: "userCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 12
                        RowLayout {
                            AppIcon { name: "person"; color: Theme.theme.primaryText }
                            Label { text: "Информация о пользователе"; font.weight: Font.Bold }
                        }
                        RowLayout {
                            spacing: 16
                            Rectangle {
                                implicitWidth: 64
                                implicitHeight: 64
                                radius: 32
                                color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.15)
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: "person"
                                    size: 36
                                    color: Theme.theme.primaryText
                                }
                            }
                            ColumnLayout {
                                Label {
                                    objectName: "userName"
                                    text: page.info["name"]
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.type.titleLarge
                                    font.weight: Font.Bold
                                }
                                Label {
                                    objectName: "userId"
                                    text: page.info["idLine"]
                                    textFormat: Text.PlainText
                                    color: Theme.theme.onSurfaceVariant
                                }
                            }
                        }
                        RowLayout {
                            spacing: 12
                            AppIcon { name: "email"; color: Theme.theme.onSurfaceVariant }
                            ColumnLayout {
                                spacing: 0
                                Label { text: "Email"; font.pixelSize: Theme.type.caption; color: Theme.theme.onSurfaceVariant }
                                Label { objectName: "userEmail"; text: page.info["email"]; textFormat: Text.PlainText }
                            }
                        }
                        RowLayout {
                            spacing: 12
                            AppIcon { name: "phone"; color: Theme.theme.onSurfaceVariant }
                            ColumnLayout {
                                spacing: 0
                                Label { text: "Телефон"; font.pixelSize: Theme.type.caption; color: Theme.theme.onSurfaceVariant }
                                Label { objectName: "userPhone"; text: page.info["phone"]; textFormat: Text.PlainText }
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
                        totalText: page.info["totalBalance"]
                        realText: page.info["realBalance"]
                        bonusText: page.info["bonusBalance"]
                    }
                    AppCard {
                        objectName: "weekCard"
                        Layout.fillWidth: true
                        ColumnLayout {
                            anchors.fill: parent
                            RowLayout {
                                AppIcon { name: "date_range"; color: Theme.theme.primaryText }
                                Label { text: "Операции за неделю"; font.weight: Font.Bold }
                            }
                            GridLayout {
                                columns: 2
                                Layout.fillWidth: true
                                StatTile { objectName: "weekOperationsTile"; Layout.fillWidth: true; label: "Всего операций"; iconName: "receipt_long"; tint: Theme.theme.info; value: page.info["weekOperations"] }
                                StatTile { objectName: "weekSpentTile"; Layout.fillWidth: true; label: "Потрачено всего"; iconName: "shopping_cart"; tint: Theme.theme.error; value: page.info["weekSpent"] }
                                StatTile { objectName: "weekRubTile"; Layout.fillWidth: true; label: "Реальные деньги"; iconName: "payments"; tint: Theme.theme.info; value: page.info["weekSpentRub"] }
                                StatTile { objectName: "weekBonusTile"; Layout.fillWidth: true; label: "Бонусы"; iconName: "card_giftcard"; tint: Theme.theme.warning; value: page.info["weekSpentBonus"] }
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
