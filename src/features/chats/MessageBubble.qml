import QtQuick
import QtQuick.Controls
import Quillo

// One message of the conversation: own messages right in blue with the person circle,
// the other party's left in grey after their avatar. Pictures fit the bubble; a shared
// listing shows as a small card; a message that could not be sent says so and offers
// a retry.
Item {
    id: bubble
    required property int index
    required property string text
    required property string time
    required property bool mine
    required property string kind
    required property string imageUrl
    required property bool hasItem
    required property string itemTitle
    required property string itemPrice
    required property string itemUrl
    required property string itemImage
    required property int sendState // MessageListModel.SendState
    // The day this bubble begins ("" when the bubble before is of the same day).
    required property string dayLabel
    // Own messages: 1 sent (one tick), 2 read by the buyer (two ticks); 0 none.
    required property int receipt
    // A picture being uploaded: 0..1; -1 otherwise.
    required property real progress
    required property string voiceId
    required property bool deletable
    // Matches the conversation's search; the current match is drawn stronger.
    required property bool matched
    property bool currentMatch: false
    required property string messageId
    // The message the conversation was opened at, outlined for a moment.
    property bool flashed: false
    // The conversation's voice player (VoicePlayer).
    property var player: null
    readonly property bool voiceCurrent: player !== null && voiceId.length > 0 && player.current === voiceId
    signal cancelUpload()
    signal toggleVoice()
    signal deleteRequested()
    property url avatarSource
    signal retry()
    signal openItem()
    signal showWhole()
    // The text went to the clipboard (the conversation says so).
    signal copied()
    required property bool cut

    readonly property var theme: Theme.theme
    readonly property real side: 12
    readonly property real circle: 32
    readonly property real maxBoxWidth: Math.min(560, width * 0.7)
    readonly property real pictureWidth: Math.min(maxBoxWidth - 16, 320)
    readonly property color ink: mine ? "white" : theme.onSurface
    readonly property bool failed: sendState === MessageListModel.Failed
    readonly property bool unknown: sendState === MessageListModel.Unknown
    readonly property bool queued: sendState === MessageListModel.Queued

    objectName: mine ? "ownBubble" : "otherBubble"
    // Who wrote it, as a screen reader says it ("Вы" for the seller's own).
    property string author
    // To a screen reader a bubble is one list item: author, text, time and delivery.
    Accessible.role: Accessible.ListItem
    Accessible.name: Formats.messageName(bubble.author, bubble.spokenText, bubble.time, bubble.delivery)
    Accessible.focusable: true
    readonly property string spokenText: {
        const parts = []
        if (bubble.imageUrl.length > 0)
            parts.push("Фото")
        if (bubble.voiceId.length > 0)
            parts.push("Голосовое сообщение")
        if (bubble.text.length > 0)
            parts.push(bubble.text)
        if (bubble.hasItem)
            parts.push(bubble.itemTitle + (bubble.itemPrice.length > 0 ? " " + bubble.itemPrice : ""))
        return parts.join(". ")
    }
    // Formats.messageName's delivery: 0 none, 1 sending, 2 sent, 3 read, 4 failed, 5 unknown,
    // 6 queued.
    readonly property int delivery: !bubble.mine ? 0
                                   : bubble.queued ? 6
                                   : bubble.sendState === MessageListModel.Sending ? 1
                                   : bubble.failed ? 4
                                   : bubble.unknown ? 5
                                   : bubble.receipt === 2 ? 3
                                   : bubble.receipt === 1 ? 2 : 0
    implicitHeight: box.y + box.height - 5 + (failedRow.visible ? failedRow.height + 4 : 0)
                    + (unknownRow.visible ? unknownRow.height + 4 : 0)
                    + (queuedRow.visible ? queuedRow.height + 4 : 0) + 10

    RoundImage {
        visible: !bubble.mine
        x: bubble.side
        y: box.y + box.height - height
        size: bubble.circle
        source: bubble.avatarSource
        surroundColor: bubble.theme.background
    }
    Rectangle {
        visible: bubble.mine
        x: bubble.width - bubble.side - width
        y: box.y + box.height - height
        width: bubble.circle
        height: bubble.circle
        radius: width / 2
        color: Theme.theme.info
        AppIcon { anchors.centerIn: parent; name: "person"; size: 20; color: "white" }
    }

    Item {
        id: separator
        objectName: "daySeparator"
        visible: bubble.dayLabel.length > 0
        width: bubble.width
        height: visible ? 36 : 0
        Rectangle {
            anchors.centerIn: parent
            width: dayText.implicitWidth + 20
            height: dayText.implicitHeight + 8
            radius: height / 2
            color: Theme.theme.surfaceVariant
            Text {
                id: dayText
                objectName: "dayLabel"
                anchors.centerIn: parent
                text: bubble.dayLabel
                font.pixelSize: Theme.type.caption
                color: bubble.theme.onSurfaceVariant
            }
        }
    }

    Rectangle {
        id: box
        y: separator.height + 5
        x: bubble.mine ? bubble.width - bubble.side - bubble.circle - 8 - width : bubble.side + bubble.circle + 8
        width: Math.min(bubble.maxBoxWidth, content.naturalWidth + 24)
        height: content.height + 16
        radius: 14
        color: bubble.mine ? Theme.theme.bubbleMine : Theme.theme.bubbleTheirs
        opacity: (bubble.sendState === MessageListModel.Sending || bubble.queued) && bubble.progress < 0 ? 0.75 : 1
        border.width: bubble.activeFocus || bubble.flashed ? 3 : bubble.matched ? (bubble.currentMatch ? 3 : 1) : 0
        border.color: bubble.activeFocus ? Theme.theme.focusRing : Theme.theme.searchMatch
        TapHandler {
            // Pictures and other bubbles without text: the text has its own menu.
            enabled: !message.visible || !textRow.visible
            acceptedButtons: Qt.RightButton
            onTapped: copyMenu.popup()
        }

        Column {
            id: content
            x: 12
            y: 8
            width: box.width - 24
            spacing: 6
            readonly property real naturalWidth: Math.max(
                picture.visible ? bubble.pictureWidth : 0,
                card.visible ? Math.min(280, bubble.maxBoxWidth - 24) : 0,
                textRow.visible ? textRow.naturalWidth : 0,
                voiceRow.visible ? voiceRow.implicitWidth : 0,
                voiceError.visible ? Math.min(voiceError.implicitWidth, 320) : 0,
                footer.implicitWidth)

            Image {
                id: picture
                objectName: "messagePicture"
                visible: bubble.imageUrl.length > 0 && status !== Image.Error
                width: Math.min(bubble.pictureWidth, content.width)
                // Until the picture has come its height is guessed at 4:3, the usual shape.
                height: status === Image.Ready && implicitWidth > 0 ? width * implicitHeight / implicitWidth : width * 0.75
                source: bubble.imageUrl
                sourceSize.width: bubble.pictureWidth * 2
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                Rectangle {
                    anchors.fill: parent
                    visible: picture.status !== Image.Ready
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
                    radius: 8
                    AppIcon { anchors.centerIn: parent; name: "image"; size: 36; color: bubble.ink; opacity: 0.6 }
                }
                // The upload: how far it is, and a way to stop it.
                Rectangle {
                    objectName: "uploadProgress"
                    visible: bubble.progress >= 0 && bubble.sendState === MessageListModel.Sending
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 36
                    color: Qt.rgba(0, 0, 0, 0.45)
                    ProgressBar {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.right: cancelUpload.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 1
                        value: Math.max(0, bubble.progress)
                    }
                    IconButton {
                        id: cancelUpload
                        objectName: "cancelUploadButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        iconColor: "white"
                        name: "Отменить отправку"
                        onClicked: bubble.cancelUpload()
                    }
                }
            }

            Row {
                id: voiceRow
                objectName: "voiceControls"
                visible: bubble.voiceId.length > 0
                spacing: 8
                IconButton {
                    objectName: "voicePlayButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: bubble.voiceCurrent && bubble.player.playing ? "pause" : "play_arrow"
                    iconColor: bubble.ink
                    name: bubble.voiceCurrent && bubble.player.playing ? "Пауза" : "Слушать"
                    onClicked: bubble.toggleVoice()
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    ProgressBar {
                        width: 160
                        from: 0
                        to: bubble.voiceCurrent && bubble.player.duration > 0 ? bubble.player.duration : 1
                        value: bubble.voiceCurrent ? bubble.player.position : 0
                    }
                    Text {
                        objectName: "voiceTime"
                        function clock(ms) {
                            const s = Math.floor(ms / 1000)
                            return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
                        }
                        text: bubble.voiceCurrent && bubble.player.preparing === bubble.voiceId ? "Загружаем..."
                              : bubble.voiceCurrent ? clock(bubble.player.position) + " / " + clock(bubble.player.duration)
                              : "Голосовое сообщение"
                        color: bubble.ink
                        font.pixelSize: Theme.type.overline
                    }
                }
            }
            Text {
                id: voiceError
                objectName: "voiceError"
                visible: bubble.voiceCurrent && bubble.player.error.length > 0
                width: content.width
                text: bubble.voiceCurrent ? bubble.player.error : ""
                wrapMode: Text.Wrap
                color: bubble.mine ? Theme.theme.onBubbleMine : Theme.theme.error
                font.pixelSize: Theme.type.caption
            }

            Rectangle {
                id: card
                objectName: "messageItemCard"
                visible: bubble.hasItem
                width: Math.min(280, content.width)
                height: 64
                radius: 8
                color: bubble.mine ? Qt.rgba(1, 1, 1, 0.16) : Theme.theme.bubbleInset
                TapHandler { enabled: bubble.itemUrl.length > 0; onTapped: bubble.openItem() }
                Image {
                    id: cardImage
                    x: 6
                    y: 6
                    width: 70
                    height: 52
                    source: bubble.itemImage
                    sourceSize.width: 140
                    sourceSize.height: 105
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: bubble.itemImage.length > 0
                }
                Column {
                    x: cardImage.visible ? 84 : 10
                    width: parent.width - x - 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: bubble.itemTitle
                        textFormat: Text.PlainText
                        color: bubble.ink
                        font.pixelSize: Theme.type.body
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: bubble.itemPrice.length > 0
                        width: parent.width
                        text: bubble.itemPrice
                        textFormat: Text.PlainText
                        color: bubble.mine ? Theme.theme.onBubbleMine : Theme.theme.link
                        font.pixelSize: Theme.type.label
                        elide: Text.ElideRight
                    }
                }
            }

            Row {
                id: textRow
                // A picture or a card already says what the short text would.
                visible: !(picture.visible && picture.status === Image.Ready) && !card.visible && !voiceRow.visible
                width: content.width
                spacing: 6
                readonly property string icon: ({ "voice": "mic", "call": "phone_missed", "deleted": "block",
                                                  "location": "location_on", "image": "image" })[bubble.kind] || ""
                readonly property real naturalWidth: Math.ceil(message.implicitWidth) + (kindIcon.visible ? kindIcon.width + spacing : 0)
                AppIcon {
                    id: kindIcon
                    visible: textRow.icon.length > 0
                    name: textRow.icon
                    size: 18
                    color: bubble.ink
                }
                TextEdit {
                    id: message
                    objectName: "messageText"
                    width: parent.width - (kindIcon.visible ? kindIcon.width + parent.spacing : 0)
                    text: bubble.text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    selectionColor: bubble.mine ? Qt.rgba(1, 1, 1, 0.35) : Theme.theme.titleBarAccent
                    selectedTextColor: bubble.ink
                    color: bubble.ink
                    font.pixelSize: Theme.type.bodyLarge
                    // Italic would be drawn slanted from the upright face, and wider than measured.
                    opacity: bubble.kind === "deleted" ? 0.7 : 1
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: copyMenu.popup()
                    }
                    // Ctrl+C on a selection: copied as the field does it, and told.
                    Keys.onPressed: event => {
                        if (event.matches(StandardKey.Copy) && message.selectedText.length > 0) {
                            event.accepted = true
                            message.copy()
                            bubble.copied()
                        }
                    }
                    FitMenu {
                        id: copyMenu
                        objectName: "copyMenu"
                        MenuItem {
                            font.pixelSize: Theme.type.subtitle
                            objectName: "deleteItem"
                            visible: bubble.deletable
                            height: visible ? implicitHeight : 0
                            text: "Удалить"
                            onTriggered: bubble.deleteRequested()
                        }
                        MenuItem {
                            font.pixelSize: Theme.type.subtitle
                            objectName: "copyItem"
                            text: "Копировать"
                            onTriggered: {
                                // The selection, or the whole message when nothing is selected.
                                if (message.selectedText.length === 0) {
                                    message.selectAll()
                                    message.copy()
                                    message.deselect()
                                } else {
                                    message.copy()
                                }
                                bubble.copied()
                            }
                        }
                    }
                }
            }

            AbstractButton {
                id: wholeButton
                objectName: "showWholeButton"
                visible: bubble.cut
                padding: 2
                contentItem: Label {
                    text: "Показать полностью"
                    color: bubble.mine ? Theme.theme.onBubbleMine : Theme.theme.link
                    font.pixelSize: Theme.type.label
                    font.underline: true
                }
                onClicked: bubble.showWhole()
            }

            Row {
                id: footer
                anchors.right: parent.right
                spacing: 4
                Text {
                    objectName: "messageTime"
                    text: bubble.time
                    color: bubble.mine ? Qt.rgba(1, 1, 1, 0.7) : bubble.theme.onSurfaceVariant
                    font.pixelSize: Theme.type.overline
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    objectName: "receiptIcon"
                    visible: bubble.receipt > 0
                    // One tick: the marketplace has it; two: the buyer has read it.
                    name: bubble.receipt === 2 ? "done_all" : "done"
                    size: 14
                    color: bubble.receipt === 2 ? Theme.theme.readReceipt : Qt.rgba(1, 1, 1, 0.8)
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    objectName: "sendingIcon"
                    visible: bubble.sendState === MessageListModel.Sending || bubble.queued
                    name: "schedule"
                    size: 13
                    color: Qt.rgba(1, 1, 1, 0.8)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Row {
        id: failedRow
        objectName: "sendFailed"
        visible: bubble.failed
        anchors.right: box.right
        y: box.y + box.height + 4
        spacing: 6
        AppIcon { name: "error"; size: 16; color: Theme.theme.error; anchors.verticalCenter: parent.verticalCenter }
        Label {
            text: "Не отправлено"
            color: Theme.theme.error
            font.pixelSize: Theme.type.caption
            anchors.verticalCenter: parent.verticalCenter
        }
        AbstractButton {
            id: retryButton
            objectName: "retrySendButton"
            anchors.verticalCenter: parent.verticalCenter
            padding: 2
            contentItem: Label {
                text: "Повторить"
                color: Theme.theme.link
                font.pixelSize: Theme.type.caption
                font.underline: retryButton.hovered
                font.weight: Font.DemiBold
            }
            onClicked: bubble.retry()
        }
    }

    Row {
        id: unknownRow
        objectName: "sendUnknown"
        visible: bubble.unknown
        anchors.right: box.right
        y: box.y + box.height + 4
        spacing: 6
        AppIcon { name: "help"; size: 16; color: Theme.theme.warning; anchors.verticalCenter: parent.verticalCenter }
        Label {
            text: "Статус неизвестен"
            color: Theme.theme.warning
            font.pixelSize: Theme.type.caption
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Row {
        id: queuedRow
        objectName: "sendQueued"
        visible: bubble.queued
        anchors.right: box.right
        y: box.y + box.height + 4
        spacing: 6
        AppIcon { name: "schedule"; size: 16; color: Theme.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
        Label {
            text: "В очереди"
            color: Theme.theme.onSurfaceVariant
            font.pixelSize: Theme.type.caption
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
