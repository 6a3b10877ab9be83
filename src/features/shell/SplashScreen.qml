import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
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
    background: LinearGradient {
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.theme.splashStart }
            GradientStop { position: 0.5; color: Theme.theme.splashMiddle }
            GradientStop { position: 1.0; color: Theme.theme.splashEnd }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Item {
            width: 120; height: 120
            anchors.horizontalCenter: parent.horizontalCenter

            // The gold glow behind the mark.
            RectangularGlow {
                anchors.fill: mark
                glowRadius: 20
                spread: 0.1
                color: Qt.rgba(Theme.theme.tertiary.r, Theme.theme.tertiary.g, Theme.theme.tertiary.b, 0.4)
                cornerRadius: 20 + glowRadius
            }
            Image {
                id: source
                source: "qrc:/assets/images/brandmark.png"
                sourceSize.width: 240
                sourceSize.height: 240
                fillMode: Image.PreserveAspectCrop
                smooth: true
                mipmap: true
                visible: false
                anchors.fill: parent
            }
            Rectangle {
                id: maskShape
                anchors.fill: parent
                radius: 20
                visible: false
            }
            OpacityMask {
                id: mark
                objectName: "brandmark"
                anchors.fill: parent
                source: source
                maskSource: maskShape
            }
        }

        Item { width: 1; height: 32 }

        Label {
            text: "Quillo"
            color: Theme.theme.titleBarForeground
            font.pixelSize: 36
            font.bold: true
            font.letterSpacing: 2
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item { width: 1; height: 8 }

        Label {
            text: "Менеджер аккаунтов Авито"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 18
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
