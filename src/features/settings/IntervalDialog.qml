pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The refresh interval: one minute (the default) to half an hour; choosing another one stores it and closes the dialog.
Dialog {
    id: dialog
    objectName: "intervalDialog"
    required property SettingsScreenState settings

    title: "Интервал обновления"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, parent ? parent.width - 48 : 400)
    closePolicy: Popup.CloseOnEscape

    ColumnLayout {
        width: parent.width
        spacing: 4
        Label {
            text: "Выберите интервал проверки новых сообщений:"
            color: Theme.theme.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: dialog.settings.intervalChoices
            delegate: RadioButton {
                id: choice
                required property int modelData
                objectName: "interval" + modelData
                text: Formats.minutesText(choice.modelData)
                // None is selected when the stored interval is not one of the choices.
                checked: dialog.settings.intervalMinutes === modelData
                autoExclusive: false
                Layout.fillWidth: true
                onClicked: {
                    const other = choice.modelData !== dialog.settings.intervalMinutes
                    if (other)
                        dialog.settings.chooseInterval(choice.modelData)
                    // The selection always shows the stored interval.
                    choice.checked = Qt.binding(() => dialog.settings.intervalMinutes === choice.modelData)
                    if (other)
                        dialog.close()
                }
            }
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "intervalCancelButton"
            text: "Отмена"
            onClicked: dialog.close()
        }
    }
}
