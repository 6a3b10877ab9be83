import QtQuick
import Quillo
import Qt5Compat.GraphicalEffects

// A round picture from the network, with a generic icon while it is missing or broken.
Item {
    id: avatar
    property url source
    property real size: 48
    property string fallbackIcon: "account_circle"
    property color fallbackColor: Theme.theme.onSurfaceVariant
    readonly property bool showsImage: picture.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    AppIcon {
        anchors.centerIn: parent
        visible: !avatar.showsImage
        name: avatar.fallbackIcon
        size: avatar.size
        color: avatar.fallbackColor
    }
    Image {
        id: picture
        anchors.fill: parent
        source: avatar.source
        sourceSize.width: avatar.size * 2
        sourceSize.height: avatar.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        visible: false
    }
    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        visible: avatar.showsImage
        source: picture
        maskSource: circle
    }
}
