import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The chat list's filters, in their order, each with its icon; the chosen one is marked.
FitMenu {
    id: menu
    property var titles: []
    property int current: 0
    signal chosen(int index)

    component FilterItem: MenuItem {
        id: item
        font.pixelSize: Theme.type.subtitle
        property int filterIndex
        property string iconName
        // Handed in by the menu: an inline component sees the root only as a plain Menu.
        property int current
        property var titles: []
        signal picked(int index)
        readonly property bool isCurrent: filterIndex === current
        objectName: "filterItem" + filterIndex
        text: titles[filterIndex] || ""
        onTriggered: picked(filterIndex)
        contentItem: Row {
            spacing: 14
            leftPadding: 4
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: item.iconName
                size: 22
                color: item.isCurrent ? Theme.theme.accent : Theme.theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font.weight: item.isCurrent ? Font.DemiBold : Font.Normal
                color: item.isCurrent ? Theme.theme.accent : Theme.theme.onSurface
            }
        }
    }

    // The icons belong to the view; the order is that of the filters.
    FilterItem { filterIndex: 0; iconName: "all_inclusive"; current: menu.current; titles: menu.titles; onPicked: index => menu.chosen(index) }
    FilterItem { filterIndex: 1; iconName: "mark_email_unread"; current: menu.current; titles: menu.titles; onPicked: index => menu.chosen(index) }
    FilterItem { filterIndex: 2; iconName: "today"; current: menu.current; titles: menu.titles; onPicked: index => menu.chosen(index) }
    FilterItem { filterIndex: 3; iconName: "date_range"; current: menu.current; titles: menu.titles; onPicked: index => menu.chosen(index) }
    FilterItem { filterIndex: 4; iconName: "calendar_month"; current: menu.current; titles: menu.titles; onPicked: index => menu.chosen(index) }
}
