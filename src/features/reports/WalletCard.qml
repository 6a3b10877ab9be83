import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// "Баланс кошелька": the total in a highlighted block, real money and bonuses below.
AppCard {
    id: card
    property string totalText: "0.00 ₽"
    property string realText: "0.00 ₽"
    property string bonusText: "0.00 ₽"

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        RowLayout {
            AppIcon { name: "account_balance_wallet"; color: Theme.theme.primaryText }
            Label { text: "Баланс кошелька"; font.weight: Font.Bold }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: totalColumn.implicitHeight + 24
            radius: 12
            color: Qt.rgba(Theme.theme.primaryText.r, Theme.theme.primaryText.g, Theme.theme.primaryText.b, 0.1)
            ColumnLayout {
                id: totalColumn
                anchors.centerIn: parent
                Label { text: "Общий баланс"; Layout.alignment: Qt.AlignHCenter }
                Label {
                    objectName: "totalBalance"
                    text: card.totalText
                    font.pixelSize: Theme.type.display
                    font.weight: Font.Bold
                    color: Theme.theme.primaryText
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            StatTile { objectName: "realTile"; Layout.fillWidth: true; label: "Реальные деньги"; iconName: "payments"; tint: Theme.theme.info; value: card.realText }
            StatTile { objectName: "bonusTile"; Layout.fillWidth: true; label: "Бонусы"; iconName: "card_giftcard"; tint: Theme.theme.warning; value: card.bonusText }
        }
    }
}
