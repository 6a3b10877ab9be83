import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillo

// The root of the interface: the window, the page stack the router drives, the message bar.
ApplicationWindow {
    id: window
    objectName: "QuilloDesktopApp"
    title: "Quillo Desktop"
    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: false

    readonly property var theme: themeProvider.theme
    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.primary: theme.primary
    Material.accent: theme.accent
    Material.background: theme.background
    color: theme.background
    Behavior on color { ColorAnimation { duration: 200 } }

    // Screens built so far; any other known location shows a placeholder page. Each view is
    // compiled in and loaded the first time it is opened, so start-up loads the splash alone.
    readonly property var screens: ["SplashScreen", "OnboardingScreen", "AccountsScreen",
                                    "ChatListScreen", "ChatScreen"]

    function isBuilt(screen) {
        return screens.indexOf(screen) >= 0
    }
    function pageFor(screen, found) {
        const name = !found ? "NotFoundScreen" : isBuilt(screen) ? screen : "PlaceholderScreen"
        return Qt.resolvedUrl("screens/" + name + ".qml")
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
    }

    Connections {
        target: routerProvider
        function onReplaceRequested(screen, args, found) {
            const props = { "args": args }
            if (!found)
                props["location"] = routerProvider.location
            else if (!window.isBuilt(screen))
                props["screenName"] = screen
            stack.clear(StackView.Immediate)
            stack.push(window.pageFor(screen, found), props, StackView.Immediate)
        }
        function onPushRequested(id, screen, args) {
            const props = { "args": args }
            if (!window.isBuilt(screen)) {
                props["screenName"] = screen
                props["pushed"] = true
            }
            stack.push(window.pageFor(screen, true), props)
        }
        function onPopRequested() {
            stack.pop()
        }
    }

    MessageBarView {}
}
