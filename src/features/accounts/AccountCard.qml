import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// One account on the hub: picture, name, status lines and the card's buttons.
AppCard {
    id: card
    required property int index
    required property string name
    required property string avatar
    required property bool authorized
    required property bool canSend
    required property string email
    required property string phone
    required property string idLine
    required property string refreshError
    required property string clientId
    required property string userId
    signal personalAuthorization()
    signal reauthorize()
    signal statistics()
    signal remove()

    objectName: "accountCard"
    clickable: true
    // Opened by pressing; a screen reader says whose account it is and its state. (Its role
    // stays the pane's: a control sets its own role as it is completed.)
    Accessible.onPressAction: card.clicked()
    Accessible.name: card.name + (card.authorized ? "" : ", не авторизован")
                     + (card.refreshError.length > 0 ? ", " + card.refreshError : "")

    RowLayout {
        anchors.fill: parent
        spacing: 16

        Avatar {
            source: card.avatar
            size: 56
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: card.name
                font.pixelSize: Theme.type.subtitle
                font.weight: Font.DemiBold
                color: Theme.theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            StatusLine {
                iconName: card.authorized ? "check_circle" : "error"
                text: card.authorized ? "Авторизован" : "Не авторизован"
                color: card.authorized ? Theme.theme.success : Theme.theme.error
            }
            // Without the seller's user id the message monitor cannot read this account's chats.
            StatusLine {
                objectName: "noUserIdLine"
                visible: card.userId.length === 0
                iconName: "notifications_off"
                text: "Уведомления недоступны: нет ID пользователя"
                color: Theme.theme.warning
            }
            // What waits in this shop, seen at a glance from the hub: the chats not read yet,
            // and those whose buyer wrote last, read or not.
            StatusLine {
                objectName: "unreadLine"
                readonly property int unread: ShopBadges.revision >= 0 ? ShopBadges.unread(card.clientId) : 0
                visible: unread > 0
                iconName: "mark_email_unread"
                text: Formats.countText(unread, "новый чат", "новых чата", "новых чатов")
                color: Theme.theme.info
            }
            StatusLine {
                objectName: "awaitingLine"
                readonly property int awaiting: ShopBadges.revision >= 0 ? ShopBadges.awaiting(card.clientId) : 0
                visible: awaiting > 0
                iconName: "mark_chat_unread"
                text: Formats.countText(awaiting, "чат ждёт ответа", "чата ждут ответа", "чатов ждут ответа")
                color: Theme.theme.warning
            }
            StatusLine {
                visible: card.canSend
                iconName: "send"
                text: "Может отправлять сообщения"
                color: Theme.theme.info
            }
            Label {
                visible: card.email.length > 0
                text: "📧 " + card.email
                color: Theme.theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                visible: card.phone.length > 0
                text: "📱 " + card.phone
                color: Theme.theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "idLine"
                text: card.idLine
                color: Theme.theme.hint
                font.pixelSize: Theme.type.overline
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            // The last refresh of this account failed; the card shows what it had before.
            Label {
                objectName: "refreshErrorLine"
                visible: card.refreshError.length > 0
                text: "Не удалось обновить: " + card.refreshError
                textFormat: Text.PlainText
                color: Theme.theme.error
                font.pixelSize: Theme.type.caption
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Row {
            Layout.alignment: Qt.AlignVCenter
            IconButton {
                iconName: "login"
                iconColor: Theme.theme.info
                name: "Персональная авторизация аккаунта " + card.name
                tip: "Персональная авторизация (для отправки сообщений)"
                onClicked: card.personalAuthorization()
            }
            IconButton {
                objectName: "reauthButton"
                visible: !card.authorized
                iconName: "refresh"
                iconColor: Theme.theme.warning
                name: "Повторная авторизация аккаунта " + card.name
                tip: "Повторная авторизация"
                onClicked: card.reauthorize()
            }
            IconButton {
                objectName: "statisticsButton"
                iconName: "analytics"
                iconColor: Theme.theme.info
                name: "Статистика чатов аккаунта " + card.name
                tip: "Статистика чатов"
                onClicked: card.statistics()
            }
            IconButton {
                objectName: "removeButton"
                iconName: "delete"
                iconColor: Theme.theme.error
                name: "Удалить аккаунт " + card.name
                tip: "Удалить аккаунт"
                onClicked: card.remove()
            }
        }
    }
}
