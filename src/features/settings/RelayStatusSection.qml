import QtQuick
import QtQuick.Layouts
import Quillo

// The push relay on the settings screen: its address, and per account whether new messages
// arrive at once through it or only at the next check.
ColumnLayout {
    id: section
    spacing: 0
    Layout.fillWidth: true

    RelayStatus {
        id: relay
    }

    SettingsItem {
        objectName: "relayAddressItem"
        iconName: "cloud"
        title: "Сервер мгновенных уведомлений"
        subtitle: relay.address + (relay.connected ? " — подключено" : " — нет связи")
    }
    Repeater {
        model: relay.accounts
        delegate: SettingsItem {
            required property var modelData
            objectName: "relayAccountItem"
            iconName: modelData.on ? "bolt" : "schedule"
            title: modelData.name
            subtitle: modelData.text
        }
    }
}
