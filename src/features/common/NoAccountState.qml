import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// Shown by the one-account screens when no account is stored; it leads to the hub.
ColumnLayout {
    id: noAccount
    objectName: "noAccountState"
    // What an account would bring here.
    property string hint: "Добавьте аккаунт Авито, чтобы видеть отчёты"
    spacing: 12
    AppIcon {
        name: "person_off"
        size: 72
        color: Theme.theme.onSurfaceVariant
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Нет добавленных аккаунтов"
        font.pixelSize: Theme.type.title
        color: Theme.theme.onSurface
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: noAccount.hint
        color: Theme.theme.onSurfaceVariant
        Layout.alignment: Qt.AlignHCenter
    }
    AppButton {
        objectName: "toHubButton"
        text: "К аккаунтам"
        iconName: "manage_accounts"
        Layout.alignment: Qt.AlignHCenter
        onClicked: Router.go("/accounts")
    }
}
