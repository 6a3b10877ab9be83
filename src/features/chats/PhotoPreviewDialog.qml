pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Quillo

// The pictures chosen or dropped, shown before they are sent, with an optional caption that
// goes as a text message after them. "Отмена" and Esc send nothing. Opens when the chat has
// pictures waiting and closes when they are gone.
Dialog {
    id: dialog
    objectName: "photoPreview"
    required property ChatScreenState chat
    readonly property var photos: dialog.chat.pendingPhotos
    readonly property string warning: dialog.chat.captionWarning(caption.text)

    title: dialog.photos.length > 1 ? "Отправить " + dialog.photos.length + " фото" : "Отправить фото"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 48 : 560)
    closePolicy: Popup.CloseOnEscape
    Connections {
        target: dialog.chat
        function onPendingPhotosChanged() {
            if (dialog.photos.length > 0)
                dialog.open()
            else
                dialog.close()
        }
    }
    // Esc: nothing is sent.
    onClosed: dialog.chat.cancelPhotos()
    onOpened: {
        caption.text = ""
        caption.forceActiveFocus()
    }
    function send() {
        if (dialog.warning.length === 0)
            dialog.chat.sendPhotos(caption.text)
    }

    Column {
        width: parent.width
        spacing: 10
        Image {
            objectName: "previewImage"
            width: parent.width
            // Room for the caption and the buttons in an 800 × 600 window.
            height: Math.min(360, Math.max(120, (dialog.parent ? dialog.parent.height : 600) - 320))
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: dialog.photos.length > 0 ? dialog.photos[0] : ""
            sourceSize.width: 1024
        }
        Row {
            visible: dialog.photos.length > 1
            spacing: 6
            Repeater {
                model: dialog.photos.slice(1, 8)
                delegate: Image {
                    required property url modelData
                    width: 56
                    height: 56
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    source: modelData
                    sourceSize.width: 112
                }
            }
        }
        AppTextField {
            id: caption
            objectName: "captionField"
            width: parent.width
            placeholderText: "Подпись (необязательно)"
            Keys.onReturnPressed: dialog.send()
            Keys.onEnterPressed: dialog.send()
        }
        Label {
            objectName: "captionWarning"
            visible: dialog.warning.length > 0
            width: parent.width
            text: dialog.warning
            color: Theme.theme.error
            font.pixelSize: Theme.type.caption
            wrapMode: Text.Wrap
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "previewCancelButton"
            text: "Отмена"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: dialog.chat.cancelPhotos()
        }
        AppButton {
            objectName: "previewSendButton"
            text: "Отправить"
            enabled: dialog.warning.length === 0
            onClicked: dialog.send()
        }
    }
}
