pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo

// The settings screen's card of quick replies: the list in its order, each edited, moved
// or deleted in place; a new one added; the whole list saved to or read from a JSON file.
AppCard {
    id: section
    objectName: "quickRepliesSection"

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            text: "Быстрые ответы"
            font.pixelSize: Theme.type.headline
            color: Theme.theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: "Вставляются в сообщение кнопкой ⚡ или через «/» в начале строки. "
                  + "{имя}, {объявление} и {цена} заменяются данными чата."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.type.label
            color: Theme.theme.onSurfaceVariant
        }
        Label {
            objectName: "quickRepliesEmpty"
            visible: QuickReplies.count === 0
            text: "Шаблонов пока нет"
            color: Theme.theme.onSurfaceVariant
        }
        Repeater {
            model: QuickReplies
            delegate: RowLayout {
                id: row
                required property int index
                required property string title
                required property string text
                objectName: "quickReplyRow"
                Layout.fillWidth: true
                spacing: 4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: row.title
                        font.bold: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        color: Theme.theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.type.caption
                        color: Theme.theme.onSurfaceVariant
                    }
                }
                IconButton {
                    objectName: "quickReplyUp"
                    iconName: "arrow_upward"
                    name: "Выше"
                    enabled: row.index > 0
                    onClicked: QuickReplies.move(row.index, -1)
                }
                IconButton {
                    objectName: "quickReplyDown"
                    iconName: "arrow_downward"
                    name: "Ниже"
                    enabled: row.index < QuickReplies.count - 1
                    onClicked: QuickReplies.move(row.index, 1)
                }
                IconButton {
                    objectName: "quickReplyEdit"
                    iconName: "edit"
                    name: "Изменить"
                    onClicked: editor.edit(row.index, row.title, row.text)
                }
                IconButton {
                    objectName: "quickReplyDelete"
                    iconName: "delete"
                    name: "Удалить"
                    onClicked: {
                        confirmDelete.index = row.index
                        confirmDelete.question = "Удалить быстрый ответ «" + row.title + "»?"
                        confirmDelete.open()
                    }
                }
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                objectName: "quickReplyAdd"
                text: "Добавить"
                onClicked: editor.edit(-1, "", "")
            }
            FlatButton {
                objectName: "quickReplyExport"
                text: "Экспорт в JSON"
                enabled: QuickReplies.count > 0
                onClicked: (saveDialog.createObject(section) as FileDialog).open()
            }
            FlatButton {
                objectName: "quickReplyImport"
                text: "Импорт из JSON"
                onClicked: (openDialog.createObject(section) as FileDialog).open()
            }
        }
    }

    Dialog {
        id: editor
        objectName: "quickReplyEditor"
        property int index: -1
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(520, (parent ? parent.width : 520) - 48)
        title: index < 0 ? "Новый быстрый ответ" : "Быстрый ответ"
        function edit(i, title, text) {
            index = i
            titleField.text = title
            textField.text = text
            open()
            // The first field, as in every dialog: a screen reader reads the form from the top.
            titleField.forceActiveFocus()
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            AppTextField {
                id: titleField
                objectName: "quickReplyTitle"
                Layout.fillWidth: true
                placeholderText: "Название (необязательно)"
            }
            TextArea {
                id: textField
                font.pixelSize: Theme.type.subtitle
                objectName: "quickReplyText"
                Accessible.name: "Текст ответа"
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                placeholderText: "Здравствуйте, {имя}! {объявление} ещё продаётся, цена {цена}."
                wrapMode: TextEdit.Wrap
            }
        }
        footer: DialogFooter {
            FlatButton {
                text: "Отмена"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: editor.close()
            }
            AppButton {
                objectName: "quickReplySave"
                text: "Сохранить"
                enabled: textField.text.trim().length > 0
                onClicked: {
                    if (editor.index < 0)
                        QuickReplies.add(titleField.text, textField.text)
                    else
                        QuickReplies.update(editor.index, titleField.text, textField.text)
                    editor.close()
                }
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "quickReplyConfirmDelete"
        property int index: -1
        parent: Overlay.overlay
        confirmText: "Удалить"
        confirmColor: Theme.theme.error
        onConfirmed: QuickReplies.remove(index)
    }

    // Made when needed: a native dialog is heavy and most visits never open one.
    Component {
        id: saveDialog
        AppFileDialog {
            title: "Сохранить быстрые ответы"
            fileMode: FileDialog.SaveFile
            nameFilters: ["JSON (*.json)"]
            defaultSuffix: "json"
            onAccepted: QuickReplies.exportTo(selectedFile)
        }
    }
    Component {
        id: openDialog
        AppFileDialog {
            title: "Загрузить быстрые ответы"
            fileMode: FileDialog.OpenFile
            nameFilters: ["JSON (*.json)"]
            onAccepted: QuickReplies.importFrom(selectedFile)
        }
    }
}
