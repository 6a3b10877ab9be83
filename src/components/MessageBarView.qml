import QtQuick
import QtQuick.Controls
import Quillo

// The window's message bar, fed by the process-wide MessageBar. The root places it in the
// window's overlay, above the dim of an open dialog, so a message about the dialog is seen.
Rectangle {
    id: bar
    objectName: "messageBar"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: MessageBar.active ? 16 : -height - 8
    width: Math.min(parent.width - 32, Math.max(320, label.implicitWidth + 48))
    height: label.implicitHeight + 28
    radius: 8
    color: MessageBar.tone === MessageBar.Success ? Theme.theme.success
         : MessageBar.tone === MessageBar.Error ? Theme.theme.error : Theme.theme.messageBarBackground
    visible: MessageBar.active
    z: 1000

    Behavior on anchors.bottomMargin {
        NumberAnimation {
            duration: 150
        }
    }

    Label {
        id: label
        text: MessageBar.text
        color: MessageBar.tone === MessageBar.Success ? Theme.theme.onSuccess
             : MessageBar.tone === MessageBar.Error ? Theme.theme.onError : Theme.theme.messageBarForeground
        wrapMode: Text.Wrap
        font.pixelSize: Theme.type.body
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 24
        verticalAlignment: Text.AlignVCenter
    }
    TapHandler {
        onTapped: MessageBar.dismiss()
    }
}
