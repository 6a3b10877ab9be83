import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Layouts

// Stands in for a screen that a later piece of work builds.
Page {
    id: page
    objectName: "PlaceholderScreen"
    property var args: ({})
    property string screenName
    property bool pushed: false

    background: Rectangle { color: Theme.theme.background }
    header: TitleBar {
        title: page.screenName
        showBack: page.pushed
        onBackClicked: Router.pop()
    }
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        AppIcon {
            name: "construction"
            size: 64
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Этот раздел появится в следующей версии"
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: 16
            Layout.alignment: Qt.AlignHCenter
        }
        AppButton {
            visible: !page.pushed
            text: "К аккаунтам"
            Layout.alignment: Qt.AlignHCenter
            onClicked: Router.go("/accounts")
        }
    }
}
