import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The root of the interface: the window, the page stack the router drives, the message bar.
ApplicationWindow {
    id: window
    objectName: "QuilloDesktopApp"
    // The number of chats awaiting a reply leads the title, as the taskbar shows it.
    title: AwaitingReply.windowTitle
    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: false

    readonly property var theme: Theme.theme
    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.primary: theme.primary
    Material.accent: theme.accent
    Material.background: theme.background
    color: theme.background
    // Buttons read as written ("Отмена", not "ОТМЕНА"), Qt's own dialogs' buttons too: Material 2
    // would capitalise every one.
    font.capitalization: Font.MixedCase
    // The controls' own text (buttons, labels, tooltips, dialogs) grows with the text scale too.
    font.pixelSize: Theme.type.body
    Behavior on color { ColorAnimation { duration: 200 } }

    // Wider than 1100 px, the shops stand down the left side on every screen but the splash.
    readonly property bool showsRail: width > 1100 && ShopBadges.shops !== null && ShopBadges.shops.count > 0
                                      && Router.location !== "/splash"
    ShopRail {
        id: rail
        visible: window.showsRail
        width: visible ? implicitWidth : 0
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        onChosen: clientId => {
            ShopBadges.shops.currentClientId = clientId
            // The hub and a shop's chat list do not follow the current shop: they lead to its chats.
            const top = stack.currentItem ? stack.currentItem.objectName : ""
            if (top === "ChatListScreen") {
                Router.back()
                Router.open("/chats?account=" + clientId)
            } else if (top === "AccountsScreen") {
                Router.open("/chats?account=" + clientId)
            }
        }
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.left: rail.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    Connections {
        target: Router
        function onReplaceRequested(screen, args, found) {
            const props = { "args": args }
            if (!found)
                props["location"] = Router.location
            else if (!Router.isBuilt(screen))
                props["location"] = screen
            stack.clear(StackView.Immediate)
            // Each view is compiled in and loaded the first time it is opened, so start-up
            // loads the splash alone.
            stack.push(Router.pageFor(screen, found), props, StackView.Immediate)
        }
        function onPushRequested(id, screen, args) {
            const props = { "args": args }
            if (!Router.isBuilt(screen)) {
                props["location"] = screen
                props["pushed"] = true
            }
            stack.push(Router.pageFor(screen, true), props)
        }
        function onPopRequested() {
            stack.pop()
        }
    }

    // Ctrl+K on every screen but the splash: the chats and messages of every account stored.
    SearchDialog { id: search }
    Shortcut {
        sequence: "Ctrl+K"
        enabled: Router.location !== "/splash" && !search.opened && !switcher.opened
        onActivated: search.show()
    }
    Connections {
        target: GlobalSearch
        function onShowRequested() {
            if (!search.opened)
                search.show()
        }
    }
    // Ctrl+Shift+K: any chat the open lists have loaded, by its name (no store needed).
    ChatSwitcher { id: switcher }
    Shortcut {
        sequence: "Ctrl+Shift+K"
        enabled: Router.location !== "/splash" && !switcher.opened && !search.opened
        onActivated: switcher.show()
    }

    // In the overlay, so a message is seen above the dim of an open dialog.
    MessageBarView {
        parent: Overlay.overlay
    }
}
