import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

Page {
    id: page
    objectName: "OnboardingScreen"
    Accessible.name: "Добро пожаловать в Quillo"
    property var args: ({})
    OnboardingScreenState { id: state }

    background: Rectangle { color: Theme.theme.background }

    // Nothing lies behind this screen: Esc leads on, as "Начать" does.
    Shortcut {
        sequence: "Esc"
        enabled: page.StackView.status === StackView.Active || page.StackView.index < 0
        onActivated: state.begin()
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 16

        AppIcon {
            name: "chat_bubble_outline"
            size: 120
            color: Theme.theme.dark ? Theme.theme.accent : Theme.theme.primary
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Label {
            text: "Добро пожаловать в Quillo"
            font.pixelSize: Theme.type.display
            font.bold: true
            color: Theme.theme.onSurface
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            text: "Управляйте всеми чатами Авито из одного приложения"
            font.pixelSize: Theme.type.subtitle
            color: Theme.theme.hint
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 16 }
        AppButton {
            objectName: "startButton"
            text: "Начать"
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: state.begin()
        }
    }
}
