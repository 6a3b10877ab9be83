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
            label: "Client ID"
            text: dialog.state.clientIdText
            onTextEdited: dialog.state.clientIdText = text
            onAccepted: dialog.submit()
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "clientSecretField"
            label: "Client Secret"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            text: dialog.state.clientSecretText
            onTextEdited: dialog.state.clientSecretText = text
            onAccepted: dialog.submit()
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
