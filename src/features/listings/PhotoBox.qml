pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillo

// The editor's photos: a hint and a button when there are none, else a grid of tiles with
// a remove button each and a tile that adds more.
Rectangle {
    id: box
    property var photos: []
    signal addRequested()
    signal removeRequested(int index)

    implicitHeight: 200
    radius: 8
    color: "transparent"
    border.color: Theme.theme.outline

    ColumnLayout {
        objectName: "noPhotos"
        anchors.centerIn: parent
        visible: box.photos.length === 0
        AppIcon { name: "add_photo_alternate"; size: 48; color: Theme.theme.onSurfaceVariant; Layout.alignment: Qt.AlignHCenter }
        Label { text: "Добавьте фотографии"; Layout.alignment: Qt.AlignHCenter }
        AppButton {
            objectName: "choosePhotosButton"
            text: "Выбрать фото"
            iconName: "add"
            Layout.alignment: Qt.AlignHCenter
            onClicked: box.addRequested()
        }
    }

    GridView {
        id: grid
        objectName: "photoGrid"
        anchors.fill: parent
        anchors.margins: 8
        visible: box.photos.length > 0
        clip: true
        cellWidth: width / 4
        cellHeight: cellWidth
        model: box.photos.length + 1
        delegate: Item {
            id: cell
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight
            readonly property bool adder: index === box.photos.length
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 6
                color: Theme.theme.surfaceVariant
                clip: true
                Image {
                    objectName: "photoTile"
                    anchors.fill: parent
                    visible: !cell.adder
                    source: cell.adder ? "" : box.photos[cell.index]
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                AppIcon {
                    visible: cell.adder
                    anchors.centerIn: parent
                    name: "add"
                    color: Theme.theme.onSurfaceVariant
                }
                TapHandler {
                    enabled: cell.adder
                    onTapped: box.addRequested()
                }
                Rectangle {
                    objectName: "removePhotoButton"
                    visible: !cell.adder
                    width: 22
                    height: 22
                    radius: 11
                    color: Theme.theme.error
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    AppIcon { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
                    TapHandler { onTapped: box.removeRequested(cell.index) }
                }
            }
        }
    }
}
