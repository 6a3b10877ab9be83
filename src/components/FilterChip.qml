import QtQuick
import QtQuick.Controls
import Quillo

// A chip of the inbox's filter rows: an optional icon, a label, drawn filled when chosen;
// a warning mark with its reason as tooltip when what it stands for could not be loaded.
// On the title bar (the inbox's rows) the chip takes the bar's colours; on a page or card
// (onBar false) the page's.
Rectangle {
    id: chip
    property string label
    property string iconName
    property bool selected: false
    property string warning: ""
    // A count shown after the label in a small round box; "" for none.
    property string badge: ""
    property bool onBar: true
    // What a screen reader calls the chip, where the label alone is another control's name.
    property string spokenLabel: label
    signal tapped()

    readonly property var theme: Theme.theme
    objectName: "filterChip"
    // A toggle button to a screen reader, its count and any warning in its name; reached with
    // Tab and toggled with Space or Enter.
    Accessible.role: Accessible.Button
    Accessible.name: chip.spokenLabel + (chip.badge.length > 0 ? ", " + chip.badge : "")
                     + (chip.warning.length > 0 ? ", не загружено: " + chip.warning : "")
    Accessible.checkable: true
    Accessible.checked: chip.selected
    Accessible.focusable: true
    Accessible.onPressAction: chip.tapped()
    Accessible.onToggleAction: chip.tapped()
    activeFocusOnTab: true
    Keys.onSpacePressed: chip.tapped()
    Keys.onReturnPressed: chip.tapped()
    Keys.onEnterPressed: chip.tapped()
    implicitWidth: content.implicitWidth + 24
    implicitHeight: Math.max(32, content.implicitHeight + 8)
    radius: height / 2
    readonly property color fill: chip.onBar ? chip.theme.titleBarForeground : chip.theme.primaryText
    readonly property color plainInk: chip.onBar ? chip.theme.titleBarForeground : chip.theme.onSurface
    readonly property color ink: chip.selected ? (chip.onBar ? chip.theme.titleBarBackground : chip.theme.background) : chip.plainInk
    color: chip.selected ? chip.fill : "transparent"
    border.width: chip.selected ? 0 : 1
    border.color: chip.onBar ? Qt.rgba(chip.plainInk.r, chip.plainInk.g, chip.plainInk.b, 0.5) : chip.theme.outline

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            visible: chip.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: chip.iconName
            size: 18
            color: chip.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.type.label
            color: chip.ink
        }
        Rectangle {
            objectName: "chipBadge"
            visible: chip.badge.length > 0
            anchors.verticalCenter: parent.verticalCenter
            height: Math.max(20, badgeText.implicitHeight)
            width: Math.max(height, badgeText.implicitWidth + 10)
            radius: height / 2
            color: Theme.theme.error
            Text {
                id: badgeText
                objectName: "chipCount"
                anchors.centerIn: parent
                text: chip.badge
                font.pixelSize: Theme.type.overline
                font.bold: true
                color: Theme.theme.onError
            }
        }
        Row {
            objectName: "chipWarning"
            visible: chip.warning.length > 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "warning"
                size: 16
                color: chip.selected ? chip.ink : chip.theme.warning
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "не загружено"
                font.pixelSize: Theme.type.overline
                color: chip.selected ? chip.ink : chip.theme.warning
            }
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && chip.warning.length > 0
    ToolTip.text: chip.warning
    TapHandler { onTapped: chip.tapped() }
    FocusRing {
        shown: chip.activeFocus
        radius: chip.radius + 3
    }
}
