pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// The listing form: create a draft, or edit a listing or a draft.
Page {
    id: page
    objectName: "CreateItemScreen"
    // What a screen reader calls the page: its title.
    Accessible.name: form.isEditing ? "Редактировать объявление" : "Создать объявление"
    property var args: ({})
    readonly property alias state: form

    CreateItemScreenState {
        id: form
        onSaved: Router.pop()
    }
    Component.onCompleted: form.start(page.args)

    background: Rectangle { color: Theme.theme.background }

    readonly property bool active: page.StackView.status === StackView.Active || page.StackView.index < 0
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.active && page.StackView.index >= 0
        onActivated: Router.back()
    }

    header: TitleBar {
        title: form.isEditing ? "Редактировать объявление" : "Создать объявление"
        titleSize: Theme.type.title
        showBack: page.StackView.index >= 0
        onBackClicked: Router.back()
        BusyIndicator {
            visible: form.saving
            running: visible
            implicitWidth: 32
            implicitHeight: 32
        }
        Button {
            objectName: "barSaveButton"
            visible: !form.saving && !form.noAccount
            flat: true
            text: form.isEditing ? "Сохранить" : "Создать"
            onClicked: form.save()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: form.saving && !form.isEditing
        running: visible
    }

    ErrorView {
        objectName: "errorView"
        anchors.fill: parent
        visible: form.hasError && !(form.saving && !form.isEditing)
        title: "Ошибка загрузки"
        message: form.error
        onRetry: form.clearError()
    }

    component FieldLabel: Label {
        font.weight: Font.Bold
    }
    component FieldError: Label {
        required property string field
        objectName: "error_" + field
        visible: text.length > 0
        text: form.errors[field] ?? ""
        color: Theme.theme.error
        font.pixelSize: Theme.type.caption
    }
    component Choice: ChoiceBox {
        id: choice
        font.pixelSize: Theme.type.subtitle
        required property var rows
        required property string value
        signal chosen(string id)
        textRole: "name"
        valueRole: "id"
        model: rows
        currentIndex: {
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].id === value)
                    return i
            return -1
        }
        displayText: currentIndex >= 0 ? currentText : ""
        onActivated: index => choice.chosen(rows[index].id)
    }

    NoAccountState {
        anchors.centerIn: parent
        visible: form.noAccount
        hint: "Добавьте аккаунт Авито, чтобы создавать объявления"
    }

    ScrollView {
        id: scroll
        objectName: "formContent"
        anchors.fill: parent
        visible: !form.noAccount && !form.hasError && !(form.saving && !form.isEditing)
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16
            Item { Layout.preferredHeight: 4 }
            Label {
                text: form.isEditing ? "Редактирование объявления" : "Создание нового объявления"
                font.pixelSize: Theme.type.titleLarge
                font.weight: Font.Bold
            }
            // What the marketplace has for the listing, and what it does not give.
            Rectangle {
                objectName: "marketplaceCard"
                visible: form.isListing
                Layout.fillWidth: true
                implicitHeight: facts.implicitHeight + 24
                radius: 8
                color: Theme.theme.infoContainer
                ColumnLayout {
                    id: facts
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    Label {
                        text: "На маркетплейсе"
                        font.weight: Font.DemiBold
                        color: Theme.theme.onInfoContainer
                    }
                    Repeater {
                        model: form.marketplaceFacts
                        delegate: Label {
                            required property var modelData
                            objectName: "marketplaceFact"
                            text: modelData.label + ": " + modelData.value
                            textFormat: Text.PlainText
                            color: Theme.theme.onInfoContainer
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        objectName: "missingText"
                        visible: text.length > 0
                        text: form.missingText
                        color: Theme.theme.onInfoContainer
                        font.italic: true
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 24
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    Layout.alignment: Qt.AlignTop
                    FieldLabel { text: "Название объявления" }
                    TextArea {
                        font.pixelSize: Theme.type.subtitle
                        objectName: "titleField"
                        Accessible.name: "Название объявления"
                        Layout.fillWidth: true
                        placeholderText: "Введите название товара или услуги"
                        placeholderTextColor: Theme.theme.onSurfaceVariant
                        wrapMode: TextEdit.Wrap
                        text: form.titleText
                        onTextChanged: form.titleText = text
                    }
                    FieldError { field: "title" }
                    FieldLabel { text: "Описание" }
                    TextArea {
                        font.pixelSize: Theme.type.subtitle
                        objectName: "descriptionField"
                        Accessible.name: "Описание"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(Math.max(implicitHeight, 60), 150)
                        placeholderText: "Опишите товар или услугу подробно"
                        placeholderTextColor: Theme.theme.onSurfaceVariant
                        wrapMode: TextEdit.Wrap
                        text: form.descriptionText
                        onTextChanged: form.descriptionText = text
                    }
                    FieldError { field: "description" }
                    FieldLabel { text: "Фотографии" }
                    PhotoBox {
                        Layout.fillWidth: true
                        photos: form.photos
                        onAddRequested: (photoDialog.createObject(page) as FileDialog).open()
                        onRemoveRequested: index => form.removePhoto(index)
                    }
                    Label {
                        text: "Добавьте до 20 фотографий. Первое фото будет главным."
                        color: Theme.theme.onSurfaceVariant
                        font.pixelSize: Theme.type.caption
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    FieldLabel { text: "Цена (₽)" }
                    TextField {
                        font.pixelSize: Theme.type.subtitle
                        objectName: "priceField"
                        Accessible.name: "Цена (₽)"
                        Layout.fillWidth: true
                        placeholderText: "0"
                        placeholderTextColor: Theme.theme.onSurfaceVariant
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: form.priceText
                        onTextChanged: form.priceText = text
                    }
                    FieldError { field: "price" }
                    FieldLabel { text: "Категория" }
                    Choice {
                        objectName: "categoryField"
                        Accessible.name: "Категория"
                        Layout.fillWidth: true
                        rows: form.categories
                        value: form.category
                        onChosen: id => form.category = id
                    }
                    FieldError { field: "category" }
                    FieldLabel { text: "Город" }
                    Choice {
                        objectName: "cityField"
                        Accessible.name: "Город"
                        Layout.fillWidth: true
                        rows: form.cities
                        value: form.city
                        onChosen: id => form.city = id
                    }
                    FieldError { field: "city" }
                    FieldLabel { text: "Состояние" }
                    Choice {
                        objectName: "conditionField"
                        Accessible.name: "Состояние"
                        Layout.fillWidth: true
                        rows: form.conditions
                        value: form.condition
                        onChosen: id => form.condition = id
                    }
                }
            }
            AppButton {
                objectName: "saveButton"
                Layout.fillWidth: true
                text: form.isEditing ? "Сохранить изменения" : "Создать объявление"
                busy: form.saving
                enabled: !form.saving
                onClicked: form.save()
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: note.implicitHeight + 24
                radius: 8
                color: Theme.theme.infoContainer
                RowLayout {
                    id: note
                    anchors.fill: parent
                    anchors.margins: 12
                    AppIcon { name: "info"; color: Theme.theme.info }
                    Label {
                        text: "Объявление будет отправлено на модерацию. Обычно это занимает несколько часов."
                        color: Theme.theme.info
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }

    Component {
        id: photoDialog
        AppFileDialog {
            id: dialog
            title: "Выбрать фото"
            fileMode: FileDialog.OpenFiles
            nameFilters: ["Изображения (*.jpg *.jpeg *.png *.webp)"]
            onAccepted: form.addPhotos(dialog.selectedFiles)
        }
    }
}
