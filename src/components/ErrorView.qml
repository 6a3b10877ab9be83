import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Layouts

// A loading failure inside a screen's body, with a retry button.
Item {
    id: view
    property string message
    // An optional line above the message, e.g. what failed to load.
    property string title
    signal retry()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        AppIcon {
            name: "error_outline"
            size: 64
            color: Theme.theme.error
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "errorTitle"
            visible: view.title.length > 0
            text: view.title
            font.pixelSize: Theme.type.title
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.theme.onSurface
            Layout.fillWidth: true
        }
        Label {
            objectName: "errorText"
            text: view.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.theme.onSurface
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "retryButton"
            text: "Повторить"
            iconName: "refresh"
            Layout.alignment: Qt.AlignHCenter
            onClicked: view.retry()
        }
    }
}
