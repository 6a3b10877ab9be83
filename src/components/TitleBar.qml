import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material

// The title bar of a page: optional back arrow, a centred title, actions on the right.
ToolBar {
    id: bar
    property string title
    property int titleSize: Theme.type.titleLarge
    property bool titleBold: false
    property bool showBack: false
    property color backgroundColor: Theme.theme.titleBarBackground
    property color foregroundColor: Theme.theme.titleBarForeground
    default property alias actions: actionRow.data
    // How many icon buttons fit on the right while the whole title stays centred and visible;
    // a page with more actions puts the rest into an overflow menu.
    readonly property int actionSlots: Math.max(0, Math.floor(((width - titleLabel.implicitWidth) / 2 - 12) / 44))
    signal backClicked()

    Material.elevation: 0
    Material.foreground: foregroundColor
    implicitHeight: 56
    background: Rectangle { color: bar.backgroundColor }

    IconButton {
        id: backButton
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow_back"
        iconColor: bar.foregroundColor
        name: "Назад"
        onClicked: bar.backClicked()
    }

    Label {
        id: titleLabel
        objectName: "titleLabel"
        text: bar.title
        color: bar.foregroundColor
        font.pixelSize: bar.titleSize
        font.bold: bar.titleBold
        // Short of room the title first shrinks a little, and only then is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.min(Theme.type.body, bar.titleSize)
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        anchors.verticalCenter: parent.verticalCenter
        // Centred on the bar where it fits; otherwise moved towards the side with room, so a
        // long title is cut only when it cannot fit between the buttons at all.
        readonly property real leftSide: (backButton.visible ? backButton.width : 0) + 12
        readonly property real rightSide: actionRow.width + 12
        width: Math.max(0, Math.min(implicitWidth, bar.width - leftSide - rightSide))
        x: Math.max(leftSide, Math.min((bar.width - width) / 2, bar.width - rightSide - width))
    }

    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
