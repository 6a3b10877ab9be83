import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The add-account dialog; its fields are the hub state's texts, kept between openings.
Dialog {
    id: dialog
    required property var state

    objectName: "addAccountDialog"
    title: "Добавить аккаунт Авито"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: dialog.state
        function onCloseAddDialog() { dialog.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        AppTextField {
            objectName: "clientIdField"
            label: "Client ID"
            text: dialog.state.clientIdText
            onTextEdited: dialog.state.clientIdText = text
            Layout.fillWidth: true
        }
        AppTextField {
            objectName: "clientSecretField"
            label: "Client Secret"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            text: dialog.state.clientSecretText
            onTextEdited: dialog.state.clientSecretText = text
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Отмена"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            objectName: "addButton"
            text: dialog.state.adding ? "Добавляем..." : "Добавить"
            busy: dialog.state.adding
            enabled: !dialog.state.adding
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.state.submitAddAccount()
        }
        onRejected: dialog.close()
    }
}
