import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// One count of the chat statistics: icon, the number and its caption.
AppCard {
    id: card
    property string iconName
    property color tint
    property string value: "0"
    property string caption

    implicitHeight: Math.max(110, column.implicitHeight + topPadding + bottomPadding)
    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            name: card.iconName
            size: 28
            color: card.tint
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "countValue"
            text: card.value
            font.pixelSize: Theme.type.headline
            font.weight: Font.Bold
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: card.caption
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
