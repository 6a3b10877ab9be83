import QtQuick

// A dialog's button row, right-aligned, buttons in the order they are written.
Item {
    default property alias buttons: row.data
    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 32
    Row {
        id: row
        spacing: 8
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: parent.top
        anchors.topMargin: 8
    }
}
