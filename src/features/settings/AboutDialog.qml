import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillo

// The program's about box: name, version, what it is; the licences and "Закрыть".
Dialog {
    id: dialog
    objectName: "aboutDialog"
    required property SettingsScreenState settings
    signal licencesRequested()

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    closePolicy: Popup.CloseOnEscape

    RowLayout {
        width: parent.width
        spacing: 16
        Image {
            source: "qrc:/assets/images/brandmark.png"
            sourceSize.width: 56
            sourceSize.height: 56
            fillMode: Image.PreserveAspectFit
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Label {
                text: dialog.settings.applicationName
                font.pixelSize: Theme.type.titleLarge
                font.bold: true
                color: Theme.theme.onSurface
            }
            Label {
                text: dialog.settings.versionText
                color: Theme.theme.onSurfaceVariant
            }
            Label {
                text: "Quillo Desktop - Менеджер аккаунтов Авито для настольных компьютеров"
                color: Theme.theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
        }
    }

    footer: DialogFooter {
        FlatButton {
            objectName: "licencesButton"
            text: "Лицензии"
            onClicked: {
                dialog.close()
                dialog.licencesRequested()
            }
        }
        FlatButton {
            objectName: "aboutCloseButton"
            text: "Закрыть"
            onClicked: dialog.close()
        }
    }
}
