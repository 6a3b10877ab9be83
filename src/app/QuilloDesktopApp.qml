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

    // Screens built so far; any other known location shows a placeholder page.
    readonly property var screens: ({
        "SplashScreen": splashScreen,
        "OnboardingScreen": onboardingScreen,
        "AccountsScreen": accountsScreen,
        "ChatListScreen": chatListScreen,
        "ChatScreen": chatScreen
    })
    Component { id: splashScreen; SplashScreen {} }
    Component { id: onboardingScreen; OnboardingScreen {} }
    Component { id: accountsScreen; AccountsScreen {} }
    Component { id: chatListScreen; ChatListScreen {} }
    Component { id: chatScreen; ChatScreen {} }
    Component { id: placeholderScreen; PlaceholderScreen {} }
    Component { id: notFoundScreen; NotFoundScreen {} }

    function pageFor(screen, found) {
        if (!found)
            return notFoundScreen
        return screens[screen] !== undefined ? screens[screen] : placeholderScreen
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
            else if (window.screens[screen] === undefined)
                props["screenName"] = screen
            stack.clear(StackView.Immediate)
            stack.push(window.pageFor(screen, found), props, StackView.Immediate)
        }
        function onPushRequested(id, screen, args) {
            const props = { "args": args }
            if (window.screens[screen] === undefined) {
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
