import QtQuick
import QtQuick.Controls
import Quillo

// The all-chats list's end while an account may have more chats: a button that reads
// the next pages, or a small progress line while they are read.
Item {
    id: footer
    property AllChatsScreenState screen: null
    readonly property bool loadingMore: footer.screen !== null && footer.screen.loadingMore
    objectName: "loadMoreFooter"
    width: parent ? parent.width : 0
    visible: footer.screen !== null && footer.screen.canLoadMore
    height: visible ? 64 : 0
    Row {
        anchors.centerIn: parent
        spacing: 12
        visible: footer.loadingMore
        BusyIndicator {
            running: footer.loadingMore
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: "Загружаем еще чаты..."
            color: Theme.theme.onSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    AppButton {
        objectName: "loadMoreButton"
        anchors.centerIn: parent
        visible: !footer.loadingMore
        text: "Загрузить еще"
        onClicked: footer.screen.loadMore()
    }
}
