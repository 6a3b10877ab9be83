pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The paid promotions on offer for one listing; applying one asks for confirmation first.
Page {
    id: page
    objectName: "PromotionScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: promo.title
    property var args: ({})
    readonly property alias state: promo

    PromotionScreenState {
        id: promo
        onConfirmationNeeded: (name, price, balance, listing, duration, balanceAfter) =>
                              confirm.ask(name, price, balance, listing, duration, balanceAfter)
    }
    Component.onCompleted: promo.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: TitleBar {
        title: promo.title
        titleSize: Theme.type.title
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            iconColor: Theme.theme.titleBarForeground
            name: "Обновить"
            onClicked: promo.reload()
        }
    }

    BusyIndicator {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: promo.body === ScreenState.Loading
        running: visible
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: promo.body === ScreenState.Error
        title: "Ошибка загрузки промо-акций"
        message: promo.error
        onRetry: promo.reload()
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: promo.body === ScreenState.Empty
        hint: "Добавьте аккаунт Авито, чтобы продвигать объявления"
    }

    ScrollView {
        id: scroll
        objectName: "promotionContent"
        anchors.fill: parent
        visible: promo.body === ScreenState.List
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16
            Item { Layout.preferredHeight: 4 }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    RowLayout {
                        AppIcon { name: "inventory_2"; color: Theme.theme.primaryText }
                        Label { text: "Объявление для продвижения"; font.weight: Font.Bold }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "infoTitle"
                                text: promo.header["title"]
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "infoPrice"
                                text: promo.header["priceText"]
                                font.pixelSize: Theme.type.titleLarge
                                font.weight: Font.Bold
                                color: Theme.theme.primaryText
                            }
                        }
                        ListingChip {
                            objectName: "statusChip"
                            text: promo.header["statusLabel"]
                            iconName: promo.header["statusIcon"]
                            tint: Theme.tint(promo.header["statusColour"], Theme.value)
                            bordered: true
                            textSize: Theme.type.body
                        }
                    }
                    Label {
                        objectName: "appliedServices"
                        visible: text.length > 0
                        text: promo.appliedText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.theme.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                }
            }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    RowLayout {
                        AppIcon { name: "local_offer"; color: Theme.theme.primaryText }
                        Label { text: "Доступные промо-акции"; font.weight: Font.Bold }
                    }
                    ColumnLayout {
                        objectName: "noOffers"
                        visible: promo.offers.length === 0
                        Layout.alignment: Qt.AlignHCenter
                        AppIcon { name: "inbox"; size: 56; color: Theme.theme.onSurfaceVariant; Layout.alignment: Qt.AlignHCenter }
                        Label { text: "Нет доступных промо-акций"; Layout.alignment: Qt.AlignHCenter }
                        Label { text: "Попробуйте позже или обратитесь в поддержку"; color: Theme.theme.onSurfaceVariant; Layout.alignment: Qt.AlignHCenter }
                    }
                    GridLayout {
                        id: grid
                        visible: promo.offers.length > 0
                        columns: 2
                        columnSpacing: 16
                        rowSpacing: 16
                        Layout.fillWidth: true
                        Repeater {
                            model: promo.offers
                            delegate: PromotionTile {
                                required property int index
                                // Two equal columns whatever the texts' widths.
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.fillHeight: true
                                offer: promo.offerShown(index)
                                selected: promo.selectedIndex >= 0 && promo.isSelected(index)
                                onClicked: promo.select(index)
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "selectedCard"
                visible: promo.hasSelection
                Layout.fillWidth: true
                implicitHeight: selectedColumn.implicitHeight + 32
                radius: 12
                color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.05)
                ColumnLayout {
                    id: selectedColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    RowLayout {
                        AppIcon { name: "check_circle"; color: Theme.theme.primaryText }
                        Label { text: "Выбранная промо-акция"; font.weight: Font.Bold }
                    }
                    Label { objectName: "selectedName"; text: promo.selected["name"] ?? ""; font.weight: Font.Bold }
                    Label { text: promo.selected["description"] ?? ""; color: Theme.theme.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: costRow.implicitHeight + 16
                        radius: 8
                        color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.1)
                        RowLayout {
                            id: costRow
                            anchors.fill: parent
                            anchors.margins: 8
                            AppIcon { name: "info"; color: Theme.theme.primaryText }
                            Label {
                                objectName: "costLine"
                                text: "Стоимость: " + (promo.selected["priceText"] ?? "0 ₽")
                                      + ((promo.selected["durationText"] ?? "").length > 0 ? " на " + promo.selected["durationText"] : "")
                                color: Theme.theme.primaryText
                            }
                        }
                    }
                }
            }

            // A purchase without a clear answer: said as it is, and read back before another.
            RowLayout {
                objectName: "purchaseUnknown"
                visible: promo.purchase === PromotionScreenState.Unknown || promo.purchase === PromotionScreenState.Settling
                Layout.fillWidth: true
                AppIcon { name: "help"; color: Theme.theme.onSurfaceVariant }
                Label {
                    objectName: "purchaseNotice"
                    text: promo.purchaseNotice
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    visible: promo.purchase === PromotionScreenState.Settling
                    running: visible
                    implicitWidth: 32
                    implicitHeight: 32
                }
                FlatButton {
                    objectName: "settleButton"
                    visible: promo.purchase === PromotionScreenState.Unknown
                    text: "Проверить снова"
                    onClicked: promo.settle()
                }
            }

            AppButton {
                objectName: "applyButton"
                visible: promo.hasSelection
                Layout.fillWidth: true
                text: "Применить промо-акцию"
                busy: promo.applying
                enabled: promo.canApply
                onClicked: promo.requestApply()
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    // Applying spends the seller's money: the offer, its price and the wallet first.
    ConfirmDialog {
        id: confirm
        objectName: "confirmDialog"
        function ask(name: string, price: string, balance: string, listing: string, duration: string,
                     balanceAfter: string) {
            confirm.question = "Объявление: " + listing + "\nУслуга: " + name
                    + (duration.length > 0 ? " на " + duration : "")
                    + "\nСтоимость: " + price + "\nБаланс кошелька: "
                    + (balance.length > 0 ? balance : "неизвестен")
                    + (balanceAfter.length > 0 ? "\nПосле покупки: " + balanceAfter : "")
                    + "\n\nСумма будет списана с кошелька Авито."
            confirm.open()
        }
        title: "Применить промо-акцию?"
        confirmText: "Подтвердить"
        onConfirmed: promo.confirmApply()
    }
}
