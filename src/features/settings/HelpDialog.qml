import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// "Помощь": what the program does, where an account's keys come from, the keyboard.
Dialog {
    id: dialog
    objectName: "helpDialog"
    required property SettingsScreenState settings

    title: "Помощь"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    closePolicy: Popup.CloseOnEscape

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        Label {
            objectName: "helpText"
            width: parent.width
            text: dialog.settings.helpText
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            lineHeight: 1.15
            color: Theme.theme.onSurface
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "helpCloseButton"
            text: "Закрыть"
            onClicked: dialog.close()
        }
    }
}
