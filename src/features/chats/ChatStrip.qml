import QtQuick
import QtQuick.Controls
import Quillo

// A full-width strip above the conversation: an icon, one text, and an optional button.
Rectangle {
    id: strip
    property string iconName
    property string text
    property color ink
    property string actionIcon
    property string actionTip
    signal action()

    implicitHeight: Math.max(44, label.implicitHeight + 16)

    AppIcon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: strip.iconName
        size: 20
        color: strip.ink
    }
    Label {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: button.visible ? button.left : parent.right
        anchors.rightMargin: button.visible ? 4 : 16
        anchors.verticalCenter: parent.verticalCenter
        text: strip.text
        textFormat: Text.PlainText
        color: strip.ink
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    IconButton {
        id: button
        objectName: "stripAction"
        visible: strip.actionIcon.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        iconName: strip.actionIcon
        iconColor: strip.ink
        // The strip's text says what the button acts on.
        name: strip.text.length > 0 ? strip.actionTip + ": " + strip.text : strip.actionTip
        tip: strip.actionTip
        onClicked: strip.action()
    }
}
