import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The add-account dialog; its fields are the hub state's texts, kept between openings.
// It opens with the Client ID field focused; Enter in either field presses "Добавить".
Dialog {
    id: dialog
    required property AccountsScreenState state

    objectName: "addAccountDialog"
    title: "Добавить аккаунт Авито"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)
    closePolicy: Popup.CloseOnEscape

    function submit() {
        if (!dialog.state.adding)
            dialog.state.submitAddAccount()
    }

    onOpened: clientIdField.forceActiveFocus()

    Connections {
        target: dialog.state
        function onCloseAddDialog() {
            dialog.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        AppTextField {
            id: clientIdField
            objectName: "clientIdField"
            label: "Идентификатор клиента (Client ID)"
            text: dialog.state.clientIdText
            onTextEdited: dialog.state.clientIdText = text
            onAccepted: dialog.submit()
            Layout.fillWidth: true
        }
        AppTextField {
            id: clientSecretField
            objectName: "clientSecretField"
            label: "Секретный ключ (Client Secret)"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            text: dialog.state.clientSecretText
            onTextEdited: dialog.state.clientSecretText = text
            onAccepted: dialog.submit()
            Layout.fillWidth: true
        }
        // A refused add: the marketplace's reason, the fields kept for correcting.
        Label {
            objectName: "addErrorLabel"
            visible: dialog.state.addError.length > 0
            text: dialog.state.addError
            textFormat: Text.PlainText
            color: Theme.theme.error
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            text: "Client ID и Client Secret выдаёт Авито: Профиль → Для профессионалов → API."
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.caption
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "cancelButton"
            text: "Отмена"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: dialog.close()
        }
        AppButton {
            objectName: "addButton"
            text: dialog.state.adding ? "Добавляем..." : "Добавить"
            busy: dialog.state.adding
            enabled: !dialog.state.adding
            onClicked: dialog.submit()
        }
    }
}
