import QtQuick
import Quillo

// A chat card's listing line in its light-blue box: above the last message on the chat
// list, under it in the inbox.
Rectangle {
    id: box
    property string text
    objectName: "productBox"
    width: Math.min(parent ? parent.width : 0, boxText.implicitWidth + 12)
    height: boxText.implicitHeight + 6
    radius: 4
    color: Theme.theme.infoContainer
    Text {
        id: boxText
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: box.width - 12
        text: box.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.type.caption
        color: Theme.theme.onInfoContainer
    }
}
