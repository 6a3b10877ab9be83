import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The first thing the user sees; leaves by itself for the accounts hub.
Page {
    id: page
    objectName: "SplashScreen"
    property var args: ({})

    SplashScreenState {
        id: state
        shown: page.StackView.status === StackView.Active || page.StackView.status === StackView.Activating
    }
    Component.onCompleted: state.start()

    // Diagonal gradient, top left to bottom right.
    // A horizontal gradient turned onto the window's diagonal and long enough to cover it:
    // a scene-graph node, no shader effect and no full-window picture.
    background: Item {
        clip: true
        Rectangle {
            readonly property real across: parent.width
            readonly property real down: parent.height
            readonly property real diagonal: Math.sqrt(across * across + down * down)
            anchors.centerIn: parent
            width: diagonal + 2
            height: diagonal > 0 ? 2 * across * down / diagonal + 4 : 0
            rotation: Math.atan2(down, across) * 180 / Math.PI
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.theme.splashStart }
                GradientStop { position: 0.5; color: Theme.theme.splashMiddle }
                GradientStop { position: 1.0; color: Theme.theme.splashEnd }
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Item {
            width: 120; height: 120
            anchors.horizontalCenter: parent.horizontalCenter

            // The mark with rounded corners over its gold glow, which reaches past its edges.
            GlowingMark {
                id: mark
                objectName: "brandmark"
                anchors.centerIn: parent
                width: parent.width + 2 * glowRadius
                height: parent.height + 2 * glowRadius
                source: "qrc:/assets/images/brandmark.png"
                cornerRadius: 20
                glowRadius: 20
                glowColor: Qt.rgba(Theme.theme.tertiary.r, Theme.theme.tertiary.g, Theme.theme.tertiary.b, 0.4)
            }
        }

        Item { width: 1; height: 32 }

        Label {
            text: "Quillo"
            color: Theme.theme.titleBarForeground
            font.pixelSize: Theme.type.hero
            font.bold: true
            font.letterSpacing: 2
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item { width: 1; height: 8 }

        Label {
            text: "Менеджер аккаунтов Авито"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: Theme.type.title
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item { width: 1; height: 48 }

        BusyIndicator {
            running: true
            Material.accent: Theme.theme.tertiary
            width: 40; height: 40
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
