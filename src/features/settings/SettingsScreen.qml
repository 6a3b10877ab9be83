import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The user's settings, the notification tests, the program's information and legal documents.
Page {
    id: page
    objectName: "SettingsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Настройки"
    property var args: ({})
    readonly property alias state: screenState

    SettingsScreenState {
        id: screenState
    }
    // Whatever changed the store meanwhile is shown: values are read anew on every showing.
    Component.onCompleted: screenState.reload()
    StackView.onActivating: screenState.reload()

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && !intervalDialog.visible && !aboutDialog.visible && !licencesDialog.visible
                 && !helpDialog.visible && !retentionDialog.visible && !confirmClear.visible
        onActivated: screenState.goBack()
    }

    background: Rectangle {
        color: Theme.theme.background
    }

    header: TitleBar {
        title: "Настройки"
        showBack: true
        onBackClicked: screenState.goBack()
    }

    component SectionCard: AppCard {
        id: card
        property string title
        default property alias items: body.data
        Layout.fillWidth: true
        ColumnLayout {
            id: body
            anchors.fill: parent
            spacing: 0
            Label {
                text: card.title
                font.pixelSize: Theme.type.headline
                color: Theme.theme.onSurface
                Layout.bottomMargin: 8
            }
        }
    }
    component Divider: Rectangle {
        implicitHeight: 1
        color: Theme.theme.outline
        opacity: 0.5
        Layout.fillWidth: true
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 32, 760)
            x: (scroll.availableWidth - width) / 2
            spacing: 16

            Item {
                implicitHeight: 0
            }

            SectionCard {
                title: "Уведомления"
                SettingsItem {
                    objectName: "notificationsItem"
                    iconName: "notifications"
                    title: "Включить уведомления"
                    subtitle: "Получать уведомления о новых сообщениях"
                    hasSwitch: true
                    switchOn: screenState.notificationsEnabled
                    onSwitched: on => screenState.setNotificationsEnabled(on)
                }
                Divider {}
                SettingsItem {
                    objectName: "testNotificationItem"
                    iconName: "notification_add"
                    title: "Тестовое уведомление"
                    subtitle: "Проверить работу уведомлений"
                    onClicked: screenState.testNotification()
                }
                SettingsItem {
                    objectName: "testSoundItem"
                    iconName: "volume_up"
                    title: "Тестовый звук"
                    subtitle: "Проверить звук уведомления"
                    onClicked: screenState.testSound()
                }
                Divider {}
                SettingsItem {
                    objectName: "autoRefreshItem"
                    iconName: "sync"
                    title: "Автообновление"
                    subtitle: "Автоматически проверять новые сообщения"
                    hasSwitch: true
                    switchOn: screenState.autoRefreshEnabled
                    onSwitched: on => screenState.setAutoRefreshEnabled(on)
                }
                Divider {}
                SettingsItem {
                    objectName: "intervalItem"
                    iconName: "timer"
                    title: "Интервал обновления"
                    subtitle: screenState.intervalText
                    arrow: true
                    onClicked: intervalDialog.open()
                }
                Divider {}
                RelayStatusSection {}
            }

            SectionCard {
                title: "Переписка"
                SettingsItem {
                    objectName: "sendWithCtrlEnterItem"
                    iconName: "keyboard_return"
                    title: "Отправлять по Ctrl+Enter"
                    subtitle: screenState.sendWithCtrlEnter ? "Enter начинает новую строку"
                                                            : "Сейчас Enter отправляет, Shift+Enter — новая строка"
                    hasSwitch: true
                    switchOn: screenState.sendWithCtrlEnter
                    onSwitched: on => screenState.setSendWithCtrlEnter(on)
                }
            }

            QuickRepliesSection {
                Layout.fillWidth: true
            }

            SectionCard {
                title: "Локальные данные"
                LocalDataSection {
                    settings: screenState
                    onRetentionRequested: retentionDialog.open()
                    onClearRequested: confirmClear.open()
                }
            }

            SectionCard {
                title: "Работа в фоне"
                SettingsItem {
                    objectName: "closeToTrayItem"
                    visible: screenState.trayAvailable
                    iconName: "minimize"
                    title: "Сворачивать в трей при закрытии"
                    subtitle: "Закрытое окно не останавливает уведомления"
                    hasSwitch: true
                    switchOn: screenState.closeToTray
                    onSwitched: on => screenState.setCloseToTray(on)
                }
                Divider {
                    visible: screenState.trayAvailable
                }
                SettingsItem {
                    objectName: "launchAtLoginItem"
                    iconName: "login"
                    title: "Запускать при входе в систему"
                    subtitle: "Следить за сообщениями с начала сеанса"
                    hasSwitch: true
                    switchOn: screenState.launchAtLogin
                    onSwitched: on => screenState.setLaunchAtLogin(on)
                }
            }

            SectionCard {
                title: "Приложение"
                SettingsItem {
                    objectName: "aboutItem"
                    iconName: "info"
                    title: "О приложении"
                    subtitle: screenState.versionText
                    onClicked: aboutDialog.open()
                }
                SettingsItem {
                    objectName: "helpItem"
                    iconName: "help"
                    title: "Помощь"
                    onClicked: screenState.showHelp()
                }
            }

            SectionCard {
                title: "Правовая информация"
                SettingsItem {
                    objectName: "privacyItem"
                    iconName: "privacy_tip"
                    title: "Политика конфиденциальности"
                    subtitle: "Как мы используем ваши данные"
                    arrow: true
                    onClicked: screenState.openLegalDocument("/privacy-policy.html")
                }
                SettingsItem {
                    objectName: "termsItem"
                    iconName: "description"
                    title: "Пользовательское соглашение"
                    subtitle: "Условия использования приложения"
                    arrow: true
                    onClicked: screenState.openLegalDocument("/terms-of-service.html")
                }
                SettingsItem {
                    objectName: "legalItem"
                    iconName: "gavel"
                    title: "Правовая информация"
                    subtitle: "Все юридические документы"
                    arrow: true
                    onClicked: screenState.openLegalDocument("/legal.html")
                }
            }

            Item {
                implicitHeight: 8
            }
        }
    }

    IntervalDialog {
        id: intervalDialog
        settings: screenState
        parent: Overlay.overlay
    }
    RetentionDialog {
        id: retentionDialog
        settings: screenState
        parent: Overlay.overlay
    }
    ConfirmDialog {
        id: confirmClear
        objectName: "confirmClearStore"
        parent: Overlay.overlay
        question: "Удалить сохранённые на этом компьютере чаты и сообщения всех аккаунтов? Они снова загрузятся с Авито."
        confirmText: "Очистить"
        confirmColor: Theme.theme.error
        onConfirmed: screenState.clearLocalData()
    }
    AboutDialog {
        id: aboutDialog
        settings: screenState
        parent: Overlay.overlay
        onLicencesRequested: licencesDialog.open()
    }
    HelpDialog {
        id: helpDialog
        settings: screenState
        parent: Overlay.overlay
    }
    Connections {
        target: screenState
        function onHelpRequested() {
            helpDialog.open()
        }
    }
    LicencesDialog {
        id: licencesDialog
        settings: screenState
        parent: Overlay.overlay
    }
}
