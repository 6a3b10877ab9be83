pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// The seller's listings: search and status filter, a card per listing, its details, and
// the ways into statistics, the editor and promotion.
Page {
    id: page
    objectName: "ItemsScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: "Мои объявления"
    property var args: ({})
    readonly property alias state: items

    ItemsScreenState { id: items }
    Component.onCompleted: {
        items.start(page.args)
        // Tab reads the bars in the order they stand: title bar, listings, the create button.
        // The page makes the bottom bar its first child, and Tab follows the children: made
        // its last child again, it comes after the page's content.
        const bottom = page.footer
        bottom.parent = null
        bottom.parent = page
    }

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: Column {
        TitleBar {
            width: parent.width
            title: "Мои объявления"
            showBack: page.StackView.index >= 0
            onBackClicked: Router.back()
            AccountSelector {}
            IconButton {
                objectName: "exportButton"
                visible: items.draftCount > 0
                iconName: "file_download"
                iconColor: Theme.theme.titleBarForeground
                name: "Выгрузить черновики в файл автозагрузки"
                onClicked: (feedDialog.createObject(page) as FileDialog).open()
            }
            IconButton {
                objectName: "refreshButton"
                iconName: "refresh"
                iconColor: Theme.theme.titleBarForeground
                name: "Обновить"
                onClicked: items.reload()
            }
        }
        Rectangle {
            objectName: "filterPanel"
            width: parent.width
            height: panel.implicitHeight + 24
            color: Theme.theme.cardColor
            RowLayout {
                id: panel
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                TextField {
                    id: search
                    font.pixelSize: Theme.type.subtitle
                    objectName: "searchField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    placeholderText: "Поиск по названию или категории..."
                    Accessible.name: "Поиск объявлений"
                    placeholderTextColor: Theme.theme.onSurfaceVariant
                    leftPadding: 40
                    rightPadding: clear.visible ? 40 : 12
                    text: items.searchText
                    onTextChanged: items.searchText = text
                    AppIcon {
                        name: "search"
                        size: 22
                        color: Theme.theme.onSurfaceVariant
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    IconButton {
                        id: clear
                        objectName: "clearSearchButton"
                        visible: search.text.length > 0
                        iconName: "clear"
                        name: "Очистить"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: {
                            search.text = ""
                            items.searchText = ""
                        }
                    }
                }
                ChoiceBox {
                    id: statusBox
                    font.pixelSize: Theme.type.subtitle
                    objectName: "statusField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    model: items.statusTitles
                    currentIndex: items.statusIndex
                    displayText: "Статус: " + currentText
                    onActivated: index => items.chooseStatus(index)
                }
                AppButton {
                    objectName: "createButton"
                    text: "Создать"
                    iconName: "add"
                    onClicked: items.createItem()
                }
            }
        }
        Rectangle {
            objectName: "waitingBanner"
            visible: items.waitingText.length > 0
            width: parent.width
            height: visible ? waitingLabel.implicitHeight + 8 : 0
            color: Theme.theme.warningContainer
            Label {
                id: waitingLabel
                anchors.centerIn: parent
                text: items.waitingText
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onWarningContainer
            }
        }
    }

    BusyIndicator {
        objectName: "loadingView"
        anchors.centerIn: parent
        running: visible
        visible: items.body === ScreenState.Loading
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: items.body === ScreenState.Error
        title: "Ошибка загрузки объявлений"
        message: items.error
        onRetry: items.reload()
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: items.body === ScreenState.Empty && items.noAccount
        hint: "Добавьте аккаунт Авито, чтобы видеть свои объявления"
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: items.body === ScreenState.Empty && !items.noAccount
        spacing: 12
        readonly property bool filtered: items.heldCount > 0
        AppIcon {
            name: "inventory_2"
            size: 72
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: parent.filtered ? "Нет объявлений по выбранным фильтрам" : "У вас пока нет объявлений"
            font.pixelSize: Theme.type.title
            color: Theme.theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: parent.filtered ? "Попробуйте изменить фильтры поиска" : "Создайте первое объявление"
            color: Theme.theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        AppButton {
            text: "Создать объявление"
            iconName: "add"
            Layout.alignment: Qt.AlignHCenter
            onClicked: items.createItem()
        }
    }

    ListView {
        id: list
        objectName: "itemList"
        anchors.fill: parent
        Accessible.role: Accessible.List
        Accessible.name: "Объявления"
        visible: items.body === ScreenState.List
        model: items.items
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemCard {
            width: Math.min(list.width - 32, 1000)
            x: (list.width - width) / 2
            onClicked: details.openFor(index)
            onAction: code => code === "view" ? details.openFor(index) : items.handleItemAction(code, index)
        }
    }

    // Below the cards while further pages come in. Not the list's footer: Qt 6.4 cannot make
    // a view's footer from a file with bound components.
    BusyIndicator {
        objectName: "readingMore"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        visible: items.readingMore && list.visible
        running: visible
        height: 32
    }

    // In a bar of its own under the list, so it never lies over a card's lines.
    footer: Item {
        implicitHeight: createFab.implicitHeight + 24
        AppButton {
            id: createFab
            objectName: "createFab"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "Создать объявление"
            iconName: "add"
            onClicked: items.createItem()
        }
    }

    // Made when asked for: a file dialog built up front costs every opening of the screen.
    Component {
        id: feedDialog
        AppFileDialog {
            id: dialog
            title: "Файл автозагрузки"
            fileMode: FileDialog.SaveFile
            defaultSuffix: "xml"
            nameFilters: ["XML (*.xml)"]
            onAccepted: items.exportDrafts(dialog.selectedFile)
        }
    }

    ItemDetailsDialog {
        id: details
        objectName: "detailsDialog"
        screen: items
    }
}
