import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// One line of a settings card: an icon, a title with an optional subtitle, and a switch or
// a forward arrow at the end. The whole line is clickable.
ItemDelegate {
    id: item
    property string iconName
    property string title
    property string subtitle
    property bool hasSwitch: false
    property bool switchOn: false
    property bool arrow: false
    signal switched(bool on)

    Layout.fillWidth: true
    padding: 12
    horizontalPadding: 8
    focusPolicy: Qt.StrongFocus
    // To a screen reader: the row by its title, pressed like a button; its switch a check box
    // of the same name.
    Accessible.name: item.title
    Accessible.description: item.subtitle
    Accessible.onPressAction: item.clicked()
    onClicked: {
        if (item.hasSwitch)
            item.switched(!item.switchOn)
    }

    contentItem: RowLayout {
        spacing: 16
        AppIcon {
            name: item.iconName
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: item.title
                color: Theme.theme.onSurface
                font.pixelSize: Theme.type.bodyLarge
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "subtitle"
                visible: item.subtitle.length > 0
                text: item.subtitle
                color: Theme.theme.onSurfaceVariant
                font.pixelSize: Theme.type.label
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        // Room for the switch, which lies over the row's end.
        Item {
            visible: item.hasSwitch
            implicitWidth: toggle.implicitWidth
            implicitHeight: toggle.implicitHeight
            Layout.alignment: Qt.AlignVCenter
        }
        AppIcon {
            visible: item.arrow
            name: "chevron_right"
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
    }
    // It shows the stored value, and a click asks for the change: the toggle a click makes is
    // given back to the stored value at once, so a refused change leaves it as it was.
    Switch {
        id: toggle
        objectName: "settingSwitch"
        visible: item.hasSwitch
        anchors.right: parent.right
        anchors.rightMargin: item.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        checked: item.switchOn
        focusPolicy: Qt.NoFocus
        Accessible.name: item.title
        onToggled: {
            toggle.checked = Qt.binding(() => item.switchOn)
            item.switched(!item.switchOn)
        }
    }
    FocusRing {
        shown: item.visualFocus
        radius: 8
    }
}
