import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The hub without accounts: what to do, and where the credentials come from.
ColumnLayout {
    id: empty
    signal addClicked()

    spacing: 12
    AppIcon {
        name: "account_circle"
        size: 80
        color: Theme.theme.emptyIcon
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Нет добавленных аккаунтов"
        font.pixelSize: Theme.type.title
        color: Theme.theme.hint
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Добавьте аккаунт Авито для начала работы"
        font.pixelSize: Theme.type.body
        color: Theme.theme.hint
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        objectName: "credentialsHint"
        text: "Client ID и Client Secret выдаются в профиле Авито: Профиль → Для профессионалов → API"
        font.pixelSize: Theme.type.label
        color: Theme.theme.hint
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    Item {
        implicitWidth: 1
        implicitHeight: 8
    }
    AppButton {
        objectName: "emptyAddButton"
        text: "Добавить аккаунт"
        iconName: "add"
        Layout.alignment: Qt.AlignHCenter
        onClicked: empty.addClicked()
    }
}
