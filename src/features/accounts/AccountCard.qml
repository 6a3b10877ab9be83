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
    signal personalAuthorization()
    signal reauthorize()
    signal statistics()
    signal remove()

    objectName: "accountCard"
    clickable: true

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
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            StatusLine {
                iconName: card.authorized ? "check_circle" : "error"
                text: card.authorized ? "Авторизован" : "Не авторизован"
                color: card.authorized ? "#2E7D32" : "#D32F2F"
            }
            StatusLine {
                visible: card.canSend
                iconName: "send"
                text: "Может отправлять сообщения"
                color: "#1976D2"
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
                color: "grey"
                font.pixelSize: 11
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Row {
            Layout.alignment: Qt.AlignVCenter
            IconButton {
                iconName: "login"
                iconColor: "#1976D2"
                tip: "Персональная авторизация (для отправки сообщений)"
                onClicked: card.personalAuthorization()
            }
            IconButton {
                objectName: "reauthButton"
                visible: !card.authorized
                iconName: "refresh"
                iconColor: "#F57C00"
                tip: "Повторная авторизация"
                onClicked: card.reauthorize()
            }
            IconButton {
                iconName: "analytics"
                iconColor: "#1976D2"
                onClicked: card.statistics()
            }
            IconButton {
                objectName: "removeButton"
                iconName: "delete"
                iconColor: "#D32F2F"
                onClicked: card.remove()
            }
        }
    }
}
