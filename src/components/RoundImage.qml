import QtQuick
import Quillo

// A round picture that is cheap enough for every card of a long list: no shader or
// layer, just a ring in the surrounding colour drawn over the picture's corners.
Item {
    id: root
    property url source
    property real size: 48
    property color surroundColor: Theme.theme.cardColor
    property string fallbackIcon: "person"
    property color fallbackColor: Theme.theme.avatarForeground
    property color fallbackBackground: Theme.theme.avatarBackground
    readonly property bool showsImage: picture.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.fallbackBackground
        visible: !root.showsImage
        AppIcon {
            anchors.centerIn: parent
            name: root.fallbackIcon
            size: root.size * 0.62
            color: root.fallbackColor
        }
    }
    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: root.showsImage
    }
    // The ring's inner edge is the circle; its width (0.21 of the size) covers the
    // square's corners, which lie 0.207 of the size beyond it.
    Rectangle {
        readonly property real ring: Math.ceil(root.size * 0.21)
        visible: root.showsImage
        x: -ring
        y: -ring
        width: root.size + 2 * ring
        height: width
        radius: width / 2
        color: "transparent"
        border.width: ring
        border.color: root.surroundColor
        antialiasing: true
    }
}
