import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material

// The window's message bar, fed by the process-wide MessageBar.
Rectangle {
    id: bar
    objectName: "messageBar"
    property string shownText: MessageBar.text
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: MessageBar.active ? 16 : -height - 8
    width: Math.min(parent.width - 32, Math.max(320, label.implicitWidth + 48))
    height: label.implicitHeight + 28
    radius: 8
    color: MessageBar.color.valid ? MessageBar.color : "#323232"
    visible: MessageBar.active
    z: 1000

    Behavior on anchors.bottomMargin { NumberAnimation { duration: 150 } }

    Label {
        id: label
        text: MessageBar.text
        color: "white"
        wrapMode: Text.Wrap
        font.pixelSize: 14
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 24
        verticalAlignment: Text.AlignVCenter
    }
    TapHandler { onTapped: MessageBar.dismiss() }
}
