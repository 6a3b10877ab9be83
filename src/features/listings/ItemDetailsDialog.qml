pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The details of one listing: its id, price, status in words and, where given, description,
// category and location; "Открыть на Авито" opens its page in the browser.
Dialog {
    id: dialog
    required property ItemsScreenState screen
    property int position: -1
    property var lines: []

    function openFor(index: int) {
        dialog.position = index
        dialog.title = dialog.screen.detailTitle(index)
        dialog.lines = dialog.screen.detailLines(index)
        dialog.open()
    }

    modal: true
    anchors.centerIn: Overlay.overlay
    contentItem: ColumnLayout {
        spacing: 8
        Repeater {
            model: dialog.lines
            delegate: Label {
                required property string modelData
                objectName: "detailLine"
                Layout.preferredWidth: 400
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
    footer: DialogFooter {
        FlatButton {
            objectName: "openOnMarketplaceButton"
            text: "Открыть на Авито"
            visible: dialog.position >= 0 && dialog.screen.hasUrl(dialog.position)
            onClicked: dialog.screen.openOnMarketplace(dialog.position)
        }
        FlatButton {
            objectName: "closeButton"
            text: "Закрыть"
            onClicked: dialog.close()
        }
    }
}
