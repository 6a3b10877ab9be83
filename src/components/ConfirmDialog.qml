import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// A modal question with "Отмена" and one confirming button, in that order.
Dialog {
    id: dialog
    property string question
    property string confirmText: "OK"
    property color confirmColor: Theme.theme.buttonBackground
    signal confirmed()

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    closePolicy: Popup.CloseOnEscape

    onOpened: cancelButton.forceActiveFocus()

    Label {
        objectName: "confirmQuestion"
        width: parent.width
        text: dialog.question
        wrapMode: Text.Wrap
        font.pixelSize: Theme.type.subtitle
        color: Theme.theme.onSurface
    }

    footer: DialogFooter {
        FlatButton {
            id: cancelButton
            objectName: "confirmCancelButton"
            text: "Отмена"
            // The dialog has no title: the question is what a screen reader says with the
            // button that has the focus as it opens.
            Accessible.description: dialog.question
            anchors.verticalCenter: parent.verticalCenter
            onClicked: dialog.close()
        }
        AppButton {
            objectName: "confirmButton"
            text: dialog.confirmText
            fill: dialog.confirmColor
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}
