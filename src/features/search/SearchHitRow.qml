import QtQuick
import QtQuick.Controls
import Quillo

// One hit of the search across accounts: what kind it is, the matched text with the hit in
// bold, the account and the time. To a screen reader it is one list item, opened by pressing.
ItemDelegate {
    id: row
    required property int index
    required property string kind
    required property string kindLabel
    required property string markedText
    required property string accountName
    required property string timeLabel
    required property string spoken

    objectName: "searchHit"
    Accessible.role: Accessible.ListItem
    Accessible.name: row.spoken
    Accessible.focusable: true
    Accessible.selected: row.highlighted
    // No ids inside: the content item is deferred.
    contentItem: Row {
        spacing: 10
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.kind === "chat" ? "forum" : "chat_bubble_outline"
            size: 22
            color: Theme.theme.onSurfaceVariant
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 2
            // Escaped text with the hit's <b> marks only (the model makes it).
            Text {
                objectName: "searchHitText"
                width: parent.width
                text: row.markedText
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.type.body
                color: Theme.theme.onSurface
            }
            Text {
                width: parent.width
                text: row.kindLabel + " · " + row.accountName + (row.timeLabel.length > 0 ? " · " + row.timeLabel : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onSurfaceVariant
            }
        }
    }
}
