import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// Shown by the report screens when no account is stored: nothing to report on.
ColumnLayout {
    objectName: "noAccountState"
    spacing: 12
    AppIcon {
        name: "person_off"
        size: 72
        color: Theme.theme.onSurfaceVariant
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Нет добавленных аккаунтов"
        font.pixelSize: 18
        color: Theme.theme.onSurface
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Добавьте аккаунт Авито, чтобы видеть отчёты"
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
