import QtQuick
import QtQuick.Controls
import Quillo

// A message too long for its bubble, whole, to read and copy.
Popup {
    id: view
    objectName: "wholeTextView"
    property string text

    function show(text) {
        view.text = text
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 600, 760)
    height: parent ? parent.height - 96 : 500
    modal: true
    padding: 12
    background: Rectangle { color: Theme.theme.cardColor; radius: 12 }

    ScrollView {
        anchors.fill: parent
        TextArea {
            objectName: "wholeText"
            text: view.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: Theme.theme.onSurface
            font.pixelSize: Theme.type.bodyLarge
            background: null
        }
    }
}
