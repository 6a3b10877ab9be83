import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A spinner with an optional line of text, centred.
Item {
    id: view
    property string text
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            running: true
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            visible: view.text.length > 0
            text: view.text
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
