import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// One wallet operation: the type's icon and colour, its description and date, the amount.
RowLayout {
    id: row
    property var operation: ({})
    readonly property color tint: Theme.tint(row.operation.colour, Theme.value)

    spacing: 12
    AppIcon {
        objectName: "operationIcon"
        name: row.operation.icon
        color: row.tint
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label {
            objectName: "operationDescription"
            text: row.operation.description
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "operationDate"
            visible: row.operation.date.length > 0
            text: row.operation.date
            font.pixelSize: Theme.type.caption
            color: Theme.theme.onSurfaceVariant
        }
    }
    Label {
        objectName: "operationAmount"
        text: row.operation.amount
        font.weight: Font.Bold
        color: row.tint
    }
}
