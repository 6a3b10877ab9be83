pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The third-party components and their licences; a component's full licence text beside.
Dialog {
    id: dialog
    objectName: "licencesDialog"
    required property SettingsScreenState settings
    property int shown: -1

    title: "Лицензии"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: parent ? Math.min(860, parent.width - 48) : 860
    height: parent ? Math.min(640, parent.height - 48) : 640
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: dialog.shown = 0

    RowLayout {
        anchors.fill: parent
        spacing: 12
        ListView {
            id: list
            objectName: "licenceList"
            model: dialog.settings.licences
            clip: true
            currentIndex: dialog.shown
            Layout.preferredWidth: 280
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                objectName: "licenceEntry"
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                onClicked: dialog.shown = entry.index
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        text: entry.modelData.name
                        color: Theme.theme.onSurface
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        text: entry.modelData.licence
                        color: Theme.theme.onSurfaceVariant
                        font.pixelSize: Theme.type.caption
                        Layout.fillWidth: true
                    }
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "licenceText"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: Theme.type.caption
                color: Theme.theme.onSurface
                text: dialog.shown >= 0 ? dialog.settings.licenceText(dialog.shown) : ""
            }
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "licencesCloseButton"
            text: "Закрыть"
            onClicked: dialog.close()
        }
    }
}
