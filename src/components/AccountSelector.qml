import QtQuick
import QtQml.Models
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The current account (picture and name) and a menu of every stored account to switch to.
// It changes the registry's current account; screens that follow it react to that.
AbstractButton {
    id: selector
    objectName: "accountSelector"
    property color ink: Theme.theme.titleBarForeground

    enabled: Accounts.count > 0
    focusPolicy: Qt.StrongFocus
    implicitHeight: 44
    implicitWidth: Math.min(280, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 8
    rightPadding: 8
    hoverEnabled: true
    Accessible.name: "Аккаунт: " + Accounts.currentName

    contentItem: Row {
        spacing: 8
        RoundImage {
            source: Accounts.currentAvatar
            size: 28
            surroundColor: Theme.theme.titleBarBackground
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: "currentAccountName"
            text: Accounts.currentName.length > 0 ? Accounts.currentName : "Нет аккаунтов"
            textFormat: Text.PlainText
            color: selector.ink
            font.pixelSize: Theme.type.bodyLarge
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 200)
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIcon {
            name: "arrow_drop_down"
            size: 22
            color: selector.ink
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 8
        color: selector.ink
        opacity: selector.down ? 0.16 : selector.hovered ? 0.08 : 0
        FocusRing {
            shown: selector.visualFocus
            inset: 0
        }
    }

    onClicked: menu.open()

    FitMenu {
        id: menu
        objectName: "accountMenu"
        y: selector.height
        // A Menu takes generated entries through insertItem, not as children.
        Instantiator {
            model: Accounts
            onObjectAdded: (index, object) => menu.insertItem(index, object as MenuItem)
            onObjectRemoved: (index, object) => menu.removeItem(object as MenuItem)
            delegate: MenuItem {
                id: entry
                font.pixelSize: Theme.type.subtitle
                required property string name
                required property string avatar
                required property string clientId
                objectName: "accountMenuItem"
                text: entry.name
                checkable: true
                checked: entry.clientId === Accounts.currentClientId
                font.capitalization: Font.MixedCase
                onTriggered: Accounts.currentClientId = entry.clientId
            }
        }
    }
}
