import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// Personal authorization: open the marketplace's page, paste the code back, exchange it.
Page {
    id: page
    objectName: "OAuthScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Авторизация Авито"
    property var args: ({})
    readonly property alias state: auth

    OAuthScreenState {
        id: auth
        account: page.args.account ?? ""
        // Outside a page stack (a test's own window) the page counts as on top.
        frontmost: page.StackView.index < 0 || page.StackView.status === StackView.Active
    }

    background: Rectangle {
        color: Theme.theme.background
    }

    // Esc and Alt+Left leave as the back arrow does.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.StackView.status === StackView.Active
        onActivated: Router.pop()
    }

    header: TitleBar {
        title: "Авторизация Авито"
        showBack: true
        backgroundColor: Theme.theme.authAccent
        foregroundColor: Theme.theme.onAuthAccent
        onBackClicked: Router.pop()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 48, height)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            height: Math.max(implicitHeight, page.height - page.header.height - 48)
            spacing: 16

            Label {
                text: "Для отправки сообщений нужна персональная авторизация"
                font.pixelSize: Theme.type.title
                font.bold: true
                color: Theme.theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    Label {
                        text: "Шаг 1: Откройте ссылку для авторизации"
                        font.pixelSize: Theme.type.subtitle
                        font.weight: Font.DemiBold
                        color: Theme.theme.onSurface
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "Нажмите кнопку ниже, чтобы открыть страницу авторизации Авито в браузере."
                        color: Theme.theme.hint
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 8
                        AppButton {
                            objectName: "openBrowserButton"
                            text: "Открыть в браузере"
                            iconName: "open_in_browser"
                            fill: Theme.theme.authAccent
                            ink: Theme.theme.onAuthAccent
                            onClicked: auth.openBrowser()
                        }
                        IconButton {
                            objectName: "copyUrlButton"
                            iconName: "content_copy"
                            iconColor: Theme.theme.onSurface
                            name: "Скопировать URL"
                            onClicked: auth.copyUrl()
                        }
                    }
                }
            }

            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8
                    Label {
                        text: "Шаг 2: Введите код авторизации"
                        font.pixelSize: Theme.type.subtitle
                        font.weight: Font.DemiBold
                        color: Theme.theme.onSurface
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "После авторизации в браузере вы получите код. Вставьте его в поле ниже."
                        color: Theme.theme.hint
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    AppTextField {
                        id: codeField
                        objectName: "codeField"
                        label: "Код авторизации"
                        placeholderText: activeFocus ? "Вставьте код из браузера" : ""
                        text: auth.codeText
                        onTextChanged: auth.codeText = text
                        onAccepted: auth.exchangeCode()
                        Layout.fillWidth: true
                    }
                    AppButton {
                        objectName: "exchangeButton"
                        text: auth.busy ? "Авторизация..." : "Авторизоваться"
                        busy: auth.busy
                        enabled: !auth.busy
                        fill: Theme.theme.success
                        ink: "white"
                        onClicked: auth.exchangeCode()
                        Layout.fillWidth: true
                    }
                }
            }

            Rectangle {
                objectName: "errorCard"
                visible: auth.errorText.length > 0
                color: Theme.theme.errorContainer
                radius: 12
                implicitHeight: errorRow.implicitHeight + 24
                Layout.fillWidth: true
                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    AppIcon {
                        name: "error"
                        color: Theme.theme.onErrorContainer
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        objectName: "errorText"
                        text: auth.errorText
                        textFormat: Text.PlainText
                        color: Theme.theme.onErrorContainer
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            Item {
                Layout.fillHeight: true
            }

            Rectangle {
                color: Theme.theme.infoContainer
                radius: 12
                implicitHeight: infoColumn.implicitHeight + 24
                Layout.fillWidth: true
                ColumnLayout {
                    id: infoColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    RowLayout {
                        spacing: 8
                        AppIcon {
                            name: "info"
                            color: Theme.theme.onInfoContainer
                        }
                        Label {
                            text: "Информация"
                            font.weight: Font.DemiBold
                            color: Theme.theme.onInfoContainer
                        }
                    }
                    Repeater {
                        model: ["• Персональная авторизация позволяет отправлять сообщения",
                            "• Токен сохраняется и автоматически обновляется",
                            "• Вы можете отменить авторизацию в настройках Авито"]
                        delegate: Label {
                            required property string modelData
                            text: modelData
                            color: Theme.theme.onInfoContainer
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }
}
