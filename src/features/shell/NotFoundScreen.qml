import QtQuick
import Quillo
import QtQuick.Controls
import QtQuick.Layouts

// What an unknown location shows, and a screen opened by a name that has no view.
Page {
    id: page
    objectName: "NotFoundScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Страница не найдена"
    property var args: ({})
    property string location
    property bool pushed: false

    background: Rectangle { color: Theme.theme.background }
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.StackView.status === StackView.Active
        onActivated: Router.back()
    }
    header: TitleBar {
        title: "Страница не найдена"
        showBack: true
        onBackClicked: Router.back()
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        AppIcon {
            name: "explore_off"
            size: 72
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "404"
            font.pixelSize: Theme.type.hero
            font.bold: true
            color: Theme.theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "notFoundText"
            text: "Страница «" + page.location + "» не найдена"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.theme.onSurfaceVariant
            Layout.fillWidth: true
        }
        AppButton {
            text: "К аккаунтам"
            iconName: "home"
            Layout.alignment: Qt.AlignHCenter
            onClicked: Router.go("/accounts")
        }
    }
}
