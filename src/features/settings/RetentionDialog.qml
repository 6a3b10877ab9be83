pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// How long the local store keeps messages; choosing another period stores it, drops what is
// older and closes the dialog.
Dialog {
    id: dialog
    objectName: "retentionDialog"
    required property SettingsScreenState settings

    title: "Хранить сообщения"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 48 : 400)
    closePolicy: Popup.CloseOnEscape

    ColumnLayout {
        width: parent.width
        spacing: 4
        Label {
            text: "Более старые сообщения будут удалены с этого компьютера (на Авито они останутся):"
            color: Theme.theme.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: dialog.settings.retentionChoices
            delegate: RadioButton {
                id: choice
                required property string modelData
                required property int index
                objectName: "retention" + index
                text: choice.modelData
                checked: dialog.settings.retention === choice.index
                autoExclusive: false
                Layout.fillWidth: true
                onClicked: {
                    const other = choice.index !== dialog.settings.retention
                    if (other)
                        dialog.settings.chooseRetention(choice.index)
                    // The selection always shows the stored choice.
                    choice.checked = Qt.binding(() => dialog.settings.retention === choice.index)
                    if (other)
                        dialog.close()
                }
            }
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "retentionCancelButton"
            text: "Отмена"
            onClicked: dialog.close()
        }
    }
}
